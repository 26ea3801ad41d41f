#!/usr/bin/python3
"""Bridge benchmark: a round trip through the bridge in the real window, and
one HTTP request through the shell's HTTP client next to the same request
made directly with libsoup 3, the library the client runs on. Not a test; prints medians and the ratio.

    bench/bridge/run.py [build-folder]      (default: build)
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))
from session import Session  # noqa: E402

BODY = json.dumps({"employee": {"id": "e1", "name": "Jürgen Beispiel"},
                   "status": "in", "since": "2026-01-05T07:58:00Z",
                   "today": {"workedMinutes": 312, "breakMinutes": 30},
                   "projects": [{"id": f"p{i}", "name": f"Projekt {i}"} for i in range(20)]}).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # Head and body go out in two writes; without this, delayed ACKs add 40 ms.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_GET(self):  # noqa: N802
        if "delay=" in self.path:  # the time a real server takes to answer
            time.sleep(int(self.path.split("delay=")[1]) / 1000)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


def allowed_server() -> ThreadingHTTPServer:
    for port in (3000, 3999):  # the two loopback ports the allow list has
        try:
            return ThreadingHTTPServer(("127.0.0.1", port), Handler)
        except OSError:
            continue
    raise SystemExit("ports 3000 and 3999 are both busy")


def main() -> None:
    build = Path(sys.argv[1] if len(sys.argv) > 1 else REPO / "build").resolve()
    os.environ["HORVANT_BINARY_DIR"] = str(build)
    server = allowed_server()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}/api/v1/status"
    results = {}
    client = subprocess.run(["node", str(HERE / "document_client.mjs")], check=True,
                            capture_output=True, text=True).stdout
    with tempfile.TemporaryDirectory() as tmp:
        direct_bin = Path(tmp) / "soup_direct"
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "libsoup-3.0"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["cc", "-O2", "-o", str(direct_bin), str(HERE / "soup_direct.c"), *flags],
                       check=True)
        for label, url, requests in (("immediate answer", base, 400),
                                     ("server takes 20 ms", base + "?delay=20", 100)):
            script = Path(tmp) / "bench.js"
            script.write_text((HERE / "page_bench.js").read_text()
                              .replace("__DOCUMENT_CLIENT__", client)
                              .replace("__URL__", url).replace("__ROUND_TRIPS__", "2000")
                              .replace("__REQUESTS__", str(requests)))
            with Session() as s:
                probe = s.spawn([str(build / "tests" / "horvant_unit")], name="bench",
                                env={"HORVANT_PAGE_PROBE": str(script)})
                probe.wait(900)
                lines = [line for line in probe.stdout().splitlines() if line.startswith("{")]
                if not lines:
                    raise SystemExit(probe.stdout() + probe.stderr())
                page = json.loads(lines[-1])
            direct = json.loads(subprocess.run([str(direct_bin), url, str(requests)], check=True,
                                               capture_output=True, text=True).stdout)
            results[label] = {**page, "http_direct_ms": direct,
                              "ratio": page["http_service_ms"]["median"] / direct["median"]}
    server.shutdown()

    for label, r in results.items():
        trip, service, direct = r["round_trip_ms"], r["http_service_ms"], r["http_direct_ms"]
        print(f"[{label}]")
        print(f"  bridge round trip (invoke to reply): median {trip['median']:.3f} ms, p90 {trip['p90']:.3f} ms")
        print(f"  HTTP GET through the service:        median {service['median']:.3f} ms, p90 {service['p90']:.3f} ms")
        print(f"  same GET directly with libsoup:     median {direct['median']:.3f} ms, p90 {direct['p90']:.3f} ms")
        print(f"  ratio service / direct (medians):    {r['ratio']:.2f}")
    print(json.dumps({"host": socket.gethostname(), "results": results}))

if __name__ == "__main__":
    main()
