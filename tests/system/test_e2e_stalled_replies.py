"""Replies that send their head and then stall, met by the real program through
its own HTTP client: a status read, a punch and an upload each end when their
time-out passes, and the clock goes on working from the status menu."""

import unittest

from e2e_env import TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OUT, Desktop, connected, queued
from session import run_tests, wait_until


def taken(d: Desktop) -> list[str]:
    return [p["type"] for p in d.dev.punches()]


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

    def test_a_stalled_punch_post_frees_the_clock_for_the_next_punch(self):
        with Desktop() as d:
            _app, icon = connected(d, "--minimized")
            d.dev.fault(kind="stall", method="POST", path="/punches", times=1)
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)  # applied on the device at once
            # The post's time-out ends the stalled body; the server's status, which
            # never saw the punch, takes its place again.
            d.wait_tooltip(icon, TOOLTIP_OUT, timeout=90)
            self.assertEqual(taken(d), [])
            self.assertEqual(queued(d), [])

            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: taken(d) == ["clock_in"], what="the second punch at the server")

    def test_a_stalled_upload_gives_way_to_the_next_one(self):
        with Desktop() as d:
            _app, icon = connected(d, "--minimized")
            d.dev.fault(kind="drop")
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: len(queued(d)) == 1, what="the punch in the stored queue")

            d.dev.clear_faults()
            d.dev.clear_requests()
            d.dev.fault(kind="stall", method="POST", path="/sync", times=1)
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
