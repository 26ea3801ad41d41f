"""Replies that send their head and then stall, met by the real program through
its own HTTP client: a status read, a punch and an upload each end when their
time-out passes, a punch whose reply never came stays queued until the server
answers again, and the clock goes on working from the status menu."""

import select
import unittest

from e2e_env import TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OUT, Desktop, connected, queued
from loopback_proxy import ForwardingHandler, LoopbackProxy
from session import run_tests, wait_until


def taken(d: Desktop) -> list[str]:
    return [p["type"] for p in d.dev.punches()]


class HeadOnlyProxy(LoopbackProxy):
    """A server of the test's own on the other loopback port the program may reach: it
    hands every request on to the dev server, except that while `stall_punches` is set a
    punch post gets a 200 head with a Content-Length and then no body at all (and an
    upload a 503)."""

    def __init__(self):
        super().__init__()
        self.stall_punches = False
        self.heads_sent = 0
        self.given_up = 0
        proxy = self

        class Handler(ForwardingHandler):
            def _forward(self):
                body = self.read_body()
                if self.command == "POST" and proxy.stall_punches:
                    if self.path == "/api/v1/punches":
                        return self._stall()
                    if self.path == "/api/v1/sync":
                        # Uploads wait for the server too, so the queue holds still meanwhile.
                        return self.reply(503, [], b"")
                self.forward(body)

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
