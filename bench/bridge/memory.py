#!/usr/bin/python3
"""Does the bridge keep anything? 40,000 bridge round trips and 6,000 HTTP requests
through the document's own client (web/core, made plain by document_client.mjs) in
the real window's page, with the anonymous memory of the UI, web and network
processes sampled between the batches. Not a test.

    unshare --net sh -c 'ip link set lo up && bench/bridge/memory.py [build-folder]'
"""

import json
import os
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))
from session import Session, _descendants  # noqa: E402

BODY = json.dumps({"status": "in", "projects": [{"id": f"p{i}", "name": f"Projekt {i}"}
                                                for i in range(20)]}).encode()
probe_pid: list[int] = []


def anon_mib(pid: int) -> int:
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss_Anon:"):
            return int(line.split()[1]) // 1024
    return 0


def sample() -> dict[str, int]:
    out = {"ui": anon_mib(probe_pid[0])}
    for p in _descendants(probe_pid[0]):
        try:
            comm = Path(f"/proc/{p}/comm").read_text().strip()
        except OSError:
            continue
        if comm.startswith("WebKitWebProces"):
            out["web"] = anon_mib(p)
        elif comm.startswith("WebKitNetworkPr"):
            out["network"] = anon_mib(p)
    return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):  # noqa: N802
        if "mark=" in self.path:
            print(f"{self.path.split('mark=')[1]:>12}: anonymous MiB {sample()}", flush=True)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


def main() -> None:
    build = Path(sys.argv[1] if len(sys.argv) > 1 else REPO / "build").resolve()
    os.environ["HORVANT_BINARY_DIR"] = str(build)
    server = ThreadingHTTPServer(("127.0.0.1", 3999), Handler)  # a port the allow list has
    threading.Thread(target=server.serve_forever, daemon=True).start()
    client = subprocess.run(["node", str(HERE / "document_client.mjs")], check=True,
                            capture_output=True, text=True).stdout
    with Session() as s:
        script = s.tmp / "memory_page.js"
        script.write_text((HERE / "memory_page.js").read_text().replace("__DOCUMENT_CLIENT__", client)
                          .replace("__URL__", "http://127.0.0.1:3999/api/v1/status"))
        probe = s.spawn([str(build / "tests" / "horvant_unit")], name="bench",
                        env={"HORVANT_PAGE_PROBE": str(script)})
        probe_pid.append(probe.pid)
        probe.wait(900)
    server.shutdown()


if __name__ == "__main__":
    main()
