"""A connected program whose keyring is gone when it starts: the stored connection and
its queue stay (not the connect screen), nothing reaches the server without the key,
and once the Secret Service is back the next trigger reads the key and uploads the queue."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_env import (DEV_URL, TOOLTIP_IN, TOOLTIP_OFF, Desktop, connected, focus,  # noqa: E402
                     queued, wait_screen)
from session import run_tests, wait_until  # noqa: E402
from test_secret_store import secrets_pid  # noqa: E402

SYNC_PERIOD = 60  # the background upload's timer, the trigger of last resort


def secrets_on_bus(d: Desktop) -> bool:
    out = d.s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                   "--object-path", "/org/freedesktop/DBus",
                   "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"]).stdout
    return "true" in out


class KeyringGone(unittest.TestCase):
    def test_the_connection_and_its_queue_wait_for_the_keyring(self):
        with Desktop() as d:
            app, icon = connected(d)
            d.dev.fault(kind="drop")  # offline: the punch waits in the queue
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: len(queued(d)) == 1, what="the queued punch in the file")
            d.stop_app(app)
            waiting = queued(d)
            d.dev.clear_faults()

            os.kill(secrets_pid(d.s), signal.SIGTERM)
            wait_until(lambda: not secrets_on_bus(d), what="the Secret Service to leave the bus")

            app = d.start_app()
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OFF)  # no punch can be made or sent without the key
            self.assertEqual(d.store().get("baseUrl"), DEV_URL)
            self.assertEqual(queued(d), waiting)
            self.assertEqual(d.dev.punches(), [])
            self.assertTrue(app.running())

            d.s._start_keyring()  # the same login keyring, unlocked again
            focus(d.s, wid)
            wait_until(lambda: [p["clientId"] for p in d.dev.punches()] ==
                       [p["clientId"] for p in waiting], timeout=SYNC_PERIOD + 60,
                       what="the waiting punch on the server")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: queued(d) == [], what="the queue to be emptied")
            wait_screen(d.s, wid, "tabs")


if __name__ == "__main__":
    run_tests()
