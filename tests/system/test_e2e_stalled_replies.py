"""Replies that send their head and then stall, met by the real program through
its own HTTP client: a status read, a punch and an upload each end when their
time-out passes, a punch whose reply never came stays queued until the server
answers again, and the clock goes on working from the status menu."""

import http.client
import http.server
import select
import threading
import unittest
import urllib.parse

from e2e_env import DEV_HOST, DEV_PORT, TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OUT, Desktop, connected, queued
from session import run_tests, wait_until


def taken(d: Desktop) -> list[str]:
    return [p["type"] for p in d.dev.punches()]


class HeadOnlyProxy:
    """A server of the test's own on the other loopback port the program may reach: it
    hands every request on to the dev server, except that while `stall_punches` is set a
    punch post gets a 200 head with a Content-Length and then no body at all (and an
    upload a 503)."""

    HOST, PORT = "127.0.0.1", 3000

    def __init__(self):
        self.stall_punches = False
        self.heads_sent = 0
        self.given_up = 0
        self._closing = threading.Event()
        proxy = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *_args):
                pass

            def _forward(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                if self.command == "POST" and proxy.stall_punches:
                    if self.path == "/api/v1/punches":
                        return self._stall()
                    if self.path == "/api/v1/sync":
                        # Uploads wait for the server too, so the queue holds still meanwhile.
                        return self._unavailable()
                upstream = http.client.HTTPConnection(DEV_HOST, DEV_PORT, timeout=60)
                try:
                    # The Host header goes on unchanged: the connect answer names this address.
                    upstream.request(self.command, self.path, body=body, headers=dict(self.headers))
                    reply = upstream.getresponse()
                    data = reply.read()
                finally:
                    upstream.close()
                self.send_response(reply.status, reply.reason)
                for name, value in reply.getheaders():
                    if name.lower() not in ("content-length", "transfer-encoding", "connection"):
                        self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def _unavailable(self):
                self.send_response(503)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def _stall(self):
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 b"Content-Length: 512\r\n\r\n")
                self.wfile.flush()
                proxy.heads_sent += 1
                # Nothing more is sent; the client closing its end is the sign it gave up.
                while not proxy._closing.is_set():
                    ready, _, _ = select.select([self.connection], [], [], 0.5)
                    if ready and not self.connection.recv(1):
                        proxy.given_up += 1
                        break
                self.close_connection = True

            do_GET = do_POST = do_DELETE = do_OPTIONS = _forward

        self._handler = Handler
        self._server: http.server.ThreadingHTTPServer | None = None

    def __enter__(self) -> "HeadOnlyProxy":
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

    def link(self, dev_link: str) -> str:
        """The dev server's connection link, pointed at this server."""
        parts = urllib.parse.urlsplit(dev_link)
        query = dict(urllib.parse.parse_qsl(parts.query))
        query["url"] = f"http://{self.HOST}:{self.PORT}"
        return urllib.parse.urlunsplit(parts._replace(query=urllib.parse.urlencode(query)))


class StalledReplies(unittest.TestCase):
    def test_a_menu_punch_during_a_stalled_status_read_is_queued_and_uploaded(self):
        with Desktop() as d:
            _app, icon = connected(d, "--minimized")
            # Every status read from here on gets its head and one byte of body.
            d.dev.fault(kind="stall", method="GET", path="/status")
            d.dev.clear_requests()
            # A new link connects anew; the status read that follows it stalls.
            d.s.run_app("--minimized", d.dev.new_link())
            wait_until(lambda: d.dev.requests("/status"), what="the status read of the new connection")

            d.click(icon, "Einstempeln")
            # Its own status check stalls too; it gives up after its short time-out,
            # the punch is applied and queued, and the upload takes it.
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: taken(d) == ["clock_in"], what="the upload of the punch")
            wait_until(lambda: queued(d) == [], what="an empty queue")

            # Without the fault a punch goes straight up again.
            d.dev.clear_faults()
            d.click(icon, "Pause beginnen")
            d.wait_tooltip(icon, TOOLTIP_BREAK)
            wait_until(lambda: taken(d) == ["clock_in", "break_start"], timeout=90,
                       what="the break to reach the server")

    def test_a_punch_post_whose_body_never_comes_stays_queued_and_goes_up_once(self):
        with Desktop() as d, HeadOnlyProxy() as proxy:
            proxy.stall_punches = True
            _app = d.start_app("--minimized", proxy.link(d.dev.new_link()))
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OUT)
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)  # applied on the device at once
            wait_until(lambda: proxy.heads_sent == 1, what="the head of the punch's reply")
            (punch,) = wait_until(lambda: queued(d), what="the punch in the stored queue")
            # The program gives the body up after its time-out and closes the connection:
            # no verdict, so the punch stays queued and the server never saw it.
            wait_until(lambda: proxy.given_up == 1, timeout=90, what="the stalled reply to be given up")
            self.assertEqual(queued(d), [punch])
            self.assertEqual(taken(d), [])

            # The server answers again; the next upload takes the punch, once.
            proxy.stall_punches = False
            wait_until(lambda: queued(d) == [], timeout=180, what="the queue to be uploaded")
            self.assertEqual([p["clientId"] for p in d.dev.punches()], [punch["clientId"]])
            d.wait_tooltip(icon, TOOLTIP_IN)

    def test_a_stalled_upload_gives_way_to_the_next_one(self):
        with Desktop() as d:
            _app, icon = connected(d, "--minimized")
            d.dev.fault(kind="drop")
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: len(queued(d)) == 1, what="the punch in the stored queue")

            # One step from dropping every request to stalling the next upload: the
            # minute's timer may upload at any moment.
            d.dev.clear_requests()
            d.dev.replace_faults(kind="stall", method="POST", path="/sync", times=1)
            d.click(icon, "Pause beginnen")  # queued behind the first, and an upload starts
            d.wait_tooltip(icon, TOOLTIP_BREAK)
            wait_until(lambda: d.dev.requests("/sync"), what="the stalled upload")
            self.assertEqual(taken(d), [])

            # The stalled upload ends with its time-out; the next trigger (the minute's
            # timer) uploads both punches.
            wait_until(lambda: queued(d) == [], timeout=180, what="the queue to be uploaded")
            self.assertEqual(taken(d), ["clock_in", "break_start"])
            d.wait_tooltip(icon, TOOLTIP_BREAK)


if __name__ == "__main__":
    run_tests()
