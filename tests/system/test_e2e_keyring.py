"""A connected program whose keyring is gone or locked when it starts: the stored connection
and its queue stay (not the connect screen) and the window says why, nothing reaches the
server without the key, and once the Secret Service is back or unlocked the next trigger
reads the key and uploads the queue."""

import json
import os
import signal
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))
from e2e_env import (APP_ID, DEV_URL, TOOLTIP_IN, TOOLTIP_OFF, Desktop, connected,  # noqa: E402
                     focus, queued, wait_screen)
from service_probe import probe_binary  # noqa: E402
from sni_watcher import wait_for_item  # noqa: E402
from session import Session, run_tests, wait_until  # noqa: E402
from test_secret_store import PROMPT, reload_locked_from_file, secrets_pid  # noqa: E402

SYNC_PERIOD = 60  # the background upload's timer, the trigger of last resort
PAGE_TEXT = os.path.join(os.path.dirname(__file__), "page_text.js")
KEY_UNREADABLE = ("Der Schl\u00fcsselbund ist gerade nicht erreichbar \u2013 "
                  "der API-Key kann nicht gelesen werden.")


def secrets_on_bus(d: Desktop) -> bool:
    out = d.s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                   "--object-path", "/org/freedesktop/DBus",
                   "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"]).stdout
    return "true" in out


# gnome-keyring's own way to unlock a collection with its password, without a prompter.
UNLOCK = """
import sys, dbus
service = dbus.SessionBus().get_object("org.freedesktop.secrets", "/org/freedesktop/secrets")
_, session = dbus.Interface(service, "org.freedesktop.Secret.Service").OpenSession(
    "plain", dbus.String("", variant_level=1))
dbus.Interface(service, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface").UnlockWithMasterPassword(
    dbus.ObjectPath("/org/freedesktop/secrets/collection/login"),
    dbus.Struct((session, dbus.ByteArray(b""), dbus.ByteArray(sys.stdin.read().encode()), "text/plain"),
                signature="oayays"))
"""


def login_locked(d: Desktop) -> bool:
    out = d.s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                   "--object-path", "/org/freedesktop/secrets/collection/login",
                   "--method", "org.freedesktop.DBus.Properties.Get",
                   "org.freedesktop.Secret.Collection", "Locked"]).stdout
    return "true" in out


def unlock_login(d: Desktop) -> None:
    subprocess.run(["/usr/bin/python3", "-c", UNLOCK], input=d.s.keyring_password, text=True,
                   env=d.s.env, check=True, timeout=60, capture_output=True)


def page_text(s: Session) -> str:
    """The frame's text as the document shows it at boot with the session's store and keyring."""
    page = s.spawn([str(probe_binary())], name="page", env={"HORVANT_PAGE_PROBE": PAGE_TEXT})
    assert page.wait(180) == 0, page.stderr()[-2000:]
    lines = [line for line in page.stdout().splitlines() if line.startswith("{")]
    assert lines, page.stdout() + page.stderr()[-2000:]
    return json.loads(lines[-1])["text"]


def queue_one_punch(d: Desktop) -> list[dict]:
    """A connected program that made a punch the server did not get; gives the stored queue."""
    app, icon = connected(d)
    d.dev.fault(kind="drop")  # offline: the punch waits in the queue
    d.click(icon, "Einstempeln")
    d.wait_tooltip(icon, TOOLTIP_IN)
    wait_until(lambda: len(queued(d)) == 1, what="the queued punch in the file")
    d.stop_app(app)
    d.dev.clear_faults()
    return queued(d)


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

    def test_a_keyring_locked_at_start_is_unlocked_at_the_next_trigger(self):
        with Desktop() as d:
            waiting = queue_one_punch(d)
            # From now on the bus starts the Secret Service, which loads the login keyring
            # from its file, locked; no prompter is on the bus to unlock it.
            os.kill(secrets_pid(d.s), signal.SIGTERM)
            wait_until(lambda: not secrets_on_bus(d), what="the Secret Service to leave the bus")
            d.s.allow_service("org.freedesktop.secrets")

            text = page_text(d.s)
            self.assertIn(KEY_UNREADABLE, text)
            self.assertIn("1 Buchung wartet auf die \u00dcbertragung.", text)
            self.assertTrue(login_locked(d))

            registered = len(d.watcher.registrations())  # the page's probe has an icon too
            app = d.start_app()
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            icon = wait_for_item(d.s, d.watcher, count=registered + 1)
            d.wait_tooltip(icon, TOOLTIP_OFF)  # no punch can be made or sent without the key
            self.assertEqual(queued(d), waiting)
            self.assertEqual(d.dev.punches(), [])
            self.assertTrue(login_locked(d))

            unlock_login(d)  # as the user would in the desktop's unlock prompt
            self.assertFalse(login_locked(d))
            focus(d.s, wid)
            wait_until(lambda: [p["clientId"] for p in d.dev.punches()] ==
                       [p["clientId"] for p in waiting], timeout=SYNC_PERIOD + 60,
                       what="the waiting punch on the server")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: queued(d) == [], what="the queue to be emptied")

    def test_locked_at_start_showing_the_window_asks_to_unlock_and_the_punch_goes_up(self):
        with Desktop() as d:
            waiting = queue_one_punch(d)
            reload_locked_from_file(d.s)  # with the desktop's unlock prompt on the bus
            prompts = lambda: d.s.run(["xdotool", "search", "--name", PROMPT], check=False).stdout.split()  # noqa: E731
            app = d.start_app()
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OFF)
            self.assertEqual(prompts(), [])  # the read at start asks nobody
            self.assertTrue(login_locked(d))

            # The user's own action: the window closed, and shown again from the status menu.
            d.s.hide_by_close(wid)
            d.click(icon, "Horvant \u00f6ffnen")
            prompt = wait_until(prompts, timeout=120, what="the unlock prompt")[-1]
            d.s.run(["xdotool", "windowactivate", "--sync", prompt], check=False)
            d.s.run(["xdotool", "type", "--delay", "20", d.s.keyring_password])
            d.s.run(["xdotool", "key", "Return"])
            wait_until(lambda: [p["clientId"] for p in d.dev.punches()] ==
                       [p["clientId"] for p in waiting], timeout=120,
                       what="the waiting punch on the server")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: queued(d) == [], what="the queue to be emptied")
            self.assertFalse(login_locked(d))
            self.assertEqual(app.stderr().count("CRITICAL"), 0, app.stderr()[-2000:])

    def test_the_window_says_why_and_shows_what_waits(self):
        with Session() as s:  # a bus without any Secret Service
            data = Path(s.env["XDG_DATA_HOME"]) / APP_ID
            data.mkdir(parents=True)
            punch = {"clientId": "5b0e7c1e-2f43-4f7a-9a0e-3c1d2b4a5f60", "type": "clock_in",
                     "at": "2026-03-02T07:00:00.000Z", "projectId": None}
            (data / "horvant.json").write_text(json.dumps(
                {"baseUrl": DEV_URL, "queue": [punch]}))
            page = s.spawn([str(probe_binary())], name="page",
                           env={"HORVANT_PAGE_PROBE": PAGE_TEXT})
            self.assertEqual(page.wait(180), 0, page.stderr()[-2000:])
            lines = [line for line in page.stdout().splitlines() if line.startswith("{")]
            self.assertTrue(lines, page.stdout() + page.stderr()[-2000:])
            text = json.loads(lines[-1])["text"]
            self.assertIn(KEY_UNREADABLE, text)
            self.assertIn("1 Buchung wartet auf die \u00dcbertragung.", text)
            self.assertNotIn("Verbinden", text)
            self.assertEqual(json.loads((data / "horvant.json").read_text())["queue"], [punch])


if __name__ == "__main__":
    run_tests()
