"""A server of the test's own on the other loopback port the program may reach
(127.0.0.1:3000). It hands every request on to the dev server, except that each
status read or punch post, one after another, gets the next reply of a run of
hostile ones: pages that are no records, redirects, bodies that stall, never end,
are too large, are compressed wrongly or explode when decoded, odd headers; the
last is a brotli bomb. Once the run is through, it forwards everything."""

from __future__ import annotations

import gzip
import select
import socket
import subprocess
import threading
import time

from loopback_proxy import ForwardingHandler, LoopbackProxy

MIB = 1 << 20
STALL_SECONDS = 15  # longer than WebKit's ten idle seconds before it drops its script context


def _brotli(data: bytes) -> bytes:
    return subprocess.run(["brotli", "-1", "-c"], input=data, capture_output=True, check=True).stdout


def _head(status: str, headers: list[tuple[str, str]], length: int | None) -> bytes:
    lines = [f"HTTP/1.1 {status}"]
    lines += [f"{k}: {v}" for k, v in headers]
    if length is not None:
        lines.append(f"Content-Length: {length}")
    lines.append("Connection: close")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def whole(status: str, headers: list[tuple[str, str]] = (), body: bytes = b""):
    def send(conn: socket.socket, _closing: threading.Event) -> None:
        conn.sendall(_head(status, list(headers), len(body)) + body)
    return send


def head_then_stall(conn: socket.socket, closing: threading.Event) -> None:
    conn.sendall(_head("200 OK", [("Content-Type", "application/json")], 64 * 1024) + b" " * 1024)
    _hold(conn, closing)


def no_head(conn: socket.socket, closing: threading.Event) -> None:
    _hold(conn, closing)


def endless(conn: socket.socket, closing: threading.Event) -> None:
    conn.sendall(_head("200 OK", [("Content-Type", "application/json"),
                                  ("Transfer-Encoding", "chunked")], None))
    piece = b"%x\r\n%s\r\n" % (64 * 1024, b"e" * 64 * 1024)
    try:
        while not closing.is_set():
            conn.sendall(piece)
    except OSError:
        pass  # the program gave the read up


def _hold(conn: socket.socket, closing: threading.Event) -> None:
    """Sends nothing more until the program gives up or the stall has lasted long enough."""
    end = time.monotonic() + STALL_SECONDS
    while not closing.is_set() and time.monotonic() < end:
        ready, _, _ = select.select([conn], [], [], 0.5)
        if ready:
            try:
                if not conn.recv(1):
                    return
            except OSError:
                return


def hostile_replies() -> list[tuple[str, object]]:
    zeros = bytes(200 * MIB)
    json_type = [("Content-Type", "application/json")]
    many = [(f"X-Many-{i}", "v") for i in range(500)]
    return [
        ("a captive portal's page", whole("200 OK", [("Content-Type", "text/html")],
                                          b"<html><form action=/login>Anmelden</form></html>")),
        ("a redirect to the portal's host", whole("302 Found", [("Location", "http://portal.example/")])),
        ("an empty 200", whole("200 OK")),
        ("204", whole("204 No Content")),
        ("304", whole("304 Not Modified")),
        ("a 500 page", whole("500 Internal Server Error", [], b"<h1>oops</h1>")),
        ("an empty 502", whole("502 Bad Gateway")),
        ("a 401 with an error body", whole("401 Unauthorized", json_type,
                                           b'{"error":{"code":"unauthorized","message":"x"}}')),
        ("text that is not JSON", whole("200 OK", json_type, b'{"punch": ')),
        ("a JSON array", whole("200 OK", json_type, b"[1,2,3]")),
        ("a head, then a stall", head_then_stall),
        ("no head at all", no_head),
        ("endless pieces", endless),
        ("endless pieces again", endless),
        ("17 MiB", whole("200 OK", [], b"x" * (17 * MIB))),
        ("a gzip bomb of 200 MiB", whole("200 OK", [("Content-Encoding", "gzip")],
                                         gzip.compress(zeros, compresslevel=1))),
        ("gzip that is not gzip", whole("200 OK", [("Content-Encoding", "gzip")], b"not gzip at all")),
        ("brotli that is not brotli", whole("200 OK", [("Content-Encoding", "br")], b"\xff" * 4096)),
        ("brotli cut short", whole("200 OK", [("Content-Encoding", "br")], _brotli(b"b" * MIB)[:20])),
        ("two encodings", whole("200 OK", [("Content-Encoding", "gzip, br")],
                                _brotli(gzip.compress(b"{}")))),
        ("an unknown encoding", whole("200 OK", [("Content-Encoding", "zstd")], b"\x28\xb5\x2f\xfd")),
        ("header bytes past ASCII", whole("200 OK", [("X-Name", "M\xfcller \xe2\x80\x93")], b"{}")),
        ("500 headers", whole("200 OK", many, b"{}")),
        ("a header of 60 KiB", whole("200 OK", [("X-Big", "h" * 60 * 1024)], b"{}")),
        ("a redirect on the same server", whole("307 Temporary Redirect", [("Location", "/moved")])),
        ("a redirect loop", whole("307 Temporary Redirect", [("Location", "/loop")])),
        ("a JSON string of 1 MiB", whole("200 OK", json_type, b'"' + b"j" * MIB + b'"')),
        ("a brotli bomb of 200 MiB", whole("200 OK", [("Content-Encoding", "br")], _brotli(zeros))),
    ]


def _is_target(method: str, path: str) -> bool:
    path = path.split("?", 1)[0]
    return (method == "GET" and path.endswith("/status")) or (method == "POST" and path.endswith("/punches"))


class HostileServer(LoopbackProxy):
    def __init__(self):
        super().__init__()
        self.replies = hostile_replies()
        self.served: list[str] = []
        self.running = False  # hostile replies are given only while set
        self._lock = threading.Lock()
        server = self

        class Handler(ForwardingHandler):
            def _handle(self):
                body = self.read_body()
                target = self.path.split("?", 1)[0]
                if target == "/moved":
                    return whole("200 OK", [("Content-Type", "application/json")], b"{}")(
                        self.connection, server._closing)
                if target == "/loop":
                    return whole("307 Temporary Redirect", [("Location", "/loop")])(
                        self.connection, server._closing)
                reply = server._next(self.command, self.path)
                if reply:
                    self.close_connection = True
                    return reply(self.connection, server._closing)
                self.forward(body)

            do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_OPTIONS = _handle

        self._handler = Handler

    def _next(self, method: str, path: str):
        with self._lock:
            if not self.running or not _is_target(method, path) or len(self.served) == len(self.replies):
                return None
            name, reply = self.replies[len(self.served)]
            self.served.append(name)
            return reply

    @property
    def done(self) -> bool:
        return len(self.served) == len(self.replies)
