#!/usr/bin/python3
"""The main loop at the program's first HTTP request, over http and over https.

    bench/bridge/first_request.py [--runs 3] [build-folder]      (default: build)

The whole program (tests/horvant_unit's page probe, minimized, no connection, so
that nothing else asks first) makes one GET through the document's own client to
a loopback server, with the load probe of bench/startup preloaded: how long the
main-loop iteration that sends it held the loop, the send call itself, and the
longest iteration in the 2 s from then on. Over https the server's certificate is
one of its own (refused as untrusted, after the handshake has begun): the first
TLS connection sets up the TLS backend and reads the system's trust store.
Run it in a network namespace of its own (port 3999). Not a test; prints medians.
"""

import argparse
import http.server
import json
import os
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))
from session import Session  # noqa: E402

sys.path.insert(0, str(REPO / "bench" / "startup"))
import importlib.util  # noqa: E402

_spec = importlib.util.spec_from_file_location("startup_bench", REPO / "bench" / "startup" / "run.py")
startup = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(startup)

KEYS = ("iteration", "call", "after", "before")

SCRIPT = """
__DOCUMENT_CLIENT__
let outcome;
try {
  const reply = await shellFetch("__URL__", { method: "GET", headers: [["Accept", "application/json"]] });
  await reply.text();
  outcome = reply.status;
} catch (failure) {
  outcome = String(failure);
}
await new Promise((done) => setTimeout(done, 2500));
return { outcome: String(outcome) };
"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):  # noqa: N802
        body = b'{"status": "out"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def serve(port: int, context: ssl.SSLContext | None) -> http.server.ThreadingHTTPServer:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("build", nargs="?", default=str(REPO / "build"))
    args = parser.parse_args()
    build = Path(args.build).resolve()
    os.environ["HORVANT_BINARY_DIR"] = str(build)
    client = subprocess.run(["node", str(HERE / "document_client.mjs")], check=True,
                            capture_output=True, text=True).stdout
    results: dict[str, list[dict]] = {"http": [], "https": []}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        _, probe = startup.compile_tools(tmp)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", str(tmp / "key.pem"),
                        "-out", str(tmp / "cert.pem")], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tmp / "cert.pem", tmp / "key.pem")
        plain = serve(3999, None)
        secure = serve(0, context)
        urls = {"http": "http://127.0.0.1:3999/api/v1/status",
                "https": f"https://127.0.0.1:{secure.server_address[1]}/api/v1/status"}
        for run in range(args.runs):
            for kind in ("http", "https"):
                script, stall = tmp / "first.js", tmp / f"stall-{kind}-{run}"
                script.write_text(SCRIPT.replace("__DOCUMENT_CLIENT__", client)
                                  .replace("__URL__", urls[kind]))
                with Session() as s:
                    page = s.spawn([str(build / "tests" / "horvant_unit")], name="first",
                                   env={"HORVANT_PAGE_PROBE": str(script), "LD_PRELOAD": str(probe),
                                        "BENCH_STALL_FILE": str(stall)})
                    page.wait(120)
                    lines = [line for line in page.stdout().splitlines() if line.startswith("{")]
                if not lines or not stall.exists():
                    raise SystemExit(page.stdout() + page.stderr())
                row = dict(zip(KEYS, map(float, stall.read_text().split())))
                row["outcome"] = json.loads(lines[-1]).get("outcome")
                results[kind].append(row)
                print(f"run {run + 1} {kind}: {row}", flush=True)
        plain.shutdown()
        secure.shutdown()

    for kind, rows in results.items():
        cells = ", ".join(f"{key} {statistics.median(r[key] for r in rows):.1f} ms "
                          f"({min(r[key] for r in rows):.1f}–{max(r[key] for r in rows):.1f})"
                          for key in KEYS)
        print(f"[{kind}] first request ({rows[0]['outcome']}): {cells}")
    print(json.dumps(results))


if __name__ == "__main__":
    main()
