"""A loopback HTTP proxy of the test's own in front of tools/dev-server: it passes every request
on at once and gives the answer back as it came, except for requests it is told to hold, whose
answer it keeps (the server made it when the request arrived) until the test releases it.

    proxy = HoldingProxy(listen=3999, target=3998).start()
    proxy.hold("GET", "/api/v1/status")   # the next status read's answer waits
    proxy.wait_held()
    ...
    proxy.release()
"""

from __future__ import annotations

import http.client
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from session import wait_until

HOP_HEADERS = {"connection", "keep-alive", "transfer-encoding", "proxy-connection", "upgrade", "te"}


class HoldingProxy:
    def __init__(self, listen: int, target: int, host: str = "127.0.0.1"):
        self.host, self.listen, self.target = host, listen, target
        self._lock = threading.Lock()
        self._holds: list[tuple[str, str]] = []
        self._held: list[threading.Event] = []
        self.delivered = 0  # held answers given since the start
        self.server: ThreadingHTTPServer | None = None

    # -- the test's side --------------------------------------------------------------
    def start(self, timeout: float = 900) -> "HoldingProxy":
        proxy = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args) -> None:  # quiet
                pass

            def _any(self) -> None:
                proxy._pass_on(self)

            do_GET = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = do_HEAD = _any

        deadline = time.monotonic() + timeout
        while True:
            try:
                ThreadingHTTPServer.allow_reuse_address = True
                self.server = ThreadingHTTPServer((self.host, self.listen), Handler)
                break
            except OSError:
                # Another session on this machine may hold the port for a while.
                if time.monotonic() > deadline:
                    raise
                time.sleep(1)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def close(self) -> None:
        self.release()
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()

    def hold(self, method: str, path: str) -> None:
        """The answer to the next request with this method and path waits for `release`."""
        with self._lock:
            self._holds.append((method.upper(), path))

    def held(self) -> int:
        with self._lock:
            return len(self._held)

    def wait_held(self, count: int = 1, timeout: float = 120) -> None:
        wait_until(lambda: self.held() >= count, timeout, what=f"{count} answer(s) held by the proxy")

    def release(self) -> None:
        with self._lock:
            held, self._held = self._held, []
        for event in held:
            event.set()

    # -- the program's side -----------------------------------------------------------
    def _take_hold(self, method: str, path: str) -> threading.Event | None:
        with self._lock:
            if (method, path) in self._holds:
                self._holds.remove((method, path))
                event = threading.Event()
                self._held.append(event)
                return event
        return None

    def _pass_on(self, handler: BaseHTTPRequestHandler) -> None:
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length > 0 else None
        path = handler.path.split("?", 1)[0]
        headers = {k: v for k, v in handler.headers.items() if k.lower() not in HOP_HEADERS}
        upstream = http.client.HTTPConnection(self.host, self.target, timeout=120)
        try:
            upstream.putrequest(handler.command, handler.path, skip_host=True, skip_accept_encoding=True)
            for key, value in headers.items():
                upstream.putheader(key, value)
            upstream.endheaders(body)
            reply = upstream.getresponse()
            data = reply.read()
            status, reason, reply_headers = reply.status, reply.reason, reply.getheaders()
        except (OSError, http.client.HTTPException):
            handler.close_connection = True
            try:
                handler.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        finally:
            upstream.close()
        # The answer is made: the server's word as of the request's arrival. Held, it comes late.
        event = self._take_hold(handler.command, path)
        if event is not None:
            event.wait(600)
        try:
            handler.send_response(status, reason)
            for key, value in reply_headers:
                if key.lower() not in HOP_HEADERS and key.lower() != "content-length":
                    handler.send_header(key, value)
            handler.send_header("Content-Length", str(len(data)))
            handler.end_headers()
            if handler.command != "HEAD":
                handler.wfile.write(data)
            handler.wfile.flush()
            if event is not None:
                with self._lock:
                    self.delivered += 1
        except OSError:
            handler.close_connection = True
