"""The base of a test's own server on the other loopback port the program may reach
(127.0.0.1:3000, inside the shell's allow list), in front of the dev server.

    class MyProxy(LoopbackProxy):
        def __init__(self):
            super().__init__()
            class Handler(ForwardingHandler): ...
            self._handler = Handler

    with MyProxy() as proxy:
        app = d.start_app(proxy.link(d.dev.new_link()))
"""

from __future__ import annotations

import http.client
import http.server
import threading
import urllib.parse

from e2e_env import DEV_HOST, DEV_PORT
from session import wait_until


class ForwardingHandler(http.server.BaseHTTPRequestHandler):
    """A request handler that can hand its request on to the dev server and send the answer back."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *_args):
        pass

    def read_body(self) -> bytes | None:
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else None

    def upstream(self, body: bytes | None) -> tuple[int, list[tuple[str, str]], bytes]:
        connection = http.client.HTTPConnection(DEV_HOST, DEV_PORT, timeout=60)
        try:
            # The Host header goes on unchanged: the connect answer names this address.
            connection.request(self.command, self.path, body=body, headers=dict(self.headers))
            reply = connection.getresponse()
            return reply.status, reply.getheaders(), reply.read()
        finally:
            connection.close()

    def reply(self, status: int, headers: list[tuple[str, str]], data: bytes) -> None:
        self.send_response(status)
        for name, value in headers:
            if name.lower() not in ("content-length", "transfer-encoding", "connection"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def forward(self, body: bytes | None) -> None:
        self.reply(*self.upstream(body))


class LoopbackProxy:
    HOST, PORT = "127.0.0.1", 3000
    URL = f"http://{HOST}:{PORT}"

    def __init__(self):
        self._closing = threading.Event()  # set at the end: replies that hold on stop
        self._handler: type[http.server.BaseHTTPRequestHandler] = ForwardingHandler
        self._server: http.server.ThreadingHTTPServer | None = None

    def __enter__(self):
        # Another session on this machine may hold the port for a while: wait for it.
        wait_until(self._bind, timeout=900, interval=1.0, what=f"port {self.PORT} to be free")
        self._server.daemon_threads = True
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        return self

    def _bind(self) -> bool:
        try:
            self._server = http.server.ThreadingHTTPServer((self.HOST, self.PORT), self._handler)
            return True
        except OSError:
            return False

    def __exit__(self, *exc) -> None:
        self._closing.set()
        self._server.shutdown()
        self._server.server_close()

    @classmethod
    def link(cls, dev_link: str) -> str:
        """The dev server's connection link, pointed at this server."""
        parts = urllib.parse.urlsplit(dev_link)
        query = dict(urllib.parse.parse_qsl(parts.query))
        query["url"] = cls.URL
        return urllib.parse.urlunsplit(parts._replace(query=urllib.parse.urlencode(query)))
