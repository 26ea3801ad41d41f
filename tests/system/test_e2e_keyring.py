"""A connected program whose keyring is gone or locked when it starts: the stored connection
and its queue stay (not the connect screen) and the window says why, nothing reaches the
server without the key, and once the Secret Service is back or unlocked the next trigger
reads the key and uploads the queue. A locked keyring still takes punches: each is stamped
at the click, waits on disk whatever the unlock prompt is answered, and goes up once the key
can be read."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest
from datetime import datetime
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))
from e2e_env import (APP_ID, DEV_URL, TOOLTIP_IN, TOOLTIP_OFF, TOOLTIP_OUT, Desktop,  # noqa: E402
                     connected, focus, queued, wait_screen)
from service_probe import probe_binary  # noqa: E402
from sni_watcher import wait_for_item  # noqa: E402
from session import Session, run_tests, wait_until  # noqa: E402
from test_secret_store import PROMPT, reload_locked_from_file, secrets_pid  # noqa: E402

SYNC_PERIOD = 60  # the background upload's timer, the trigger of last resort
PAGE_TEXT = os.path.join(os.path.dirname(__file__), "page_text.js")
KEY_UNREADABLE = ("Der Schl\u00fcsselbund ist gerade nicht erreichbar \u2013 "
                  "der API-Key kann nicht gelesen werden.")
KEY_LOCKED = ("Der Schl\u00fcsselbund ist gesperrt \u2013 der API-Key kann nicht gelesen werden. "
              "Die n\u00e4chste Stempelung oder das \u00d6ffnen des Fensters fragt nach dem "
              "Entsperren; bis dahin warten die Buchungen.")
PUNCH_ITEMS = {"Einstempeln": True, "Ausstempeln": False}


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


def prompts(s: Session) -> list[str]:
    return s.run(["xdotool", "search", "--name", PROMPT], check=False).stdout.split()


def answer_prompt(s: Session, password: str | None) -> float:
    """Answers the unlock prompt on screen with the password (None: Escape); gives the time
    it was answered."""
    prompt = wait_until(lambda: prompts(s), timeout=120, what="the unlock prompt")[-1]
    s.run(["xdotool", "windowactivate", "--sync", prompt], check=False)
    answered = time.time()
    if password is None:
        s.run(["xdotool", "key", "Escape"])
    else:
        s.run(["xdotool", "type", "--delay", "20", password])
        s.run(["xdotool", "key", "Return"])
    wait_until(lambda: prompt not in prompts(s), timeout=60, what="the prompt to close")
    return answered


def at_of(punch: dict) -> float:
    return datetime.fromisoformat(punch["at"].replace("Z", "+00:00")).timestamp()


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
            self.assertIn(KEY_LOCKED, text)
            self.assertNotIn(KEY_UNREADABLE, text)
            self.assertIn("1 Buchung wartet auf die \u00dcbertragung.", text)
            self.assertTrue(login_locked(d))

            registered = len(d.watcher.registrations())  # the page's probe has an icon too
            app = d.start_app()
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            icon = wait_for_item(d.s, d.watcher, count=registered + 1)
            # Only the key is locked: the clock with its waiting punch, and the punches offered.
            d.wait_tooltip(icon, TOOLTIP_IN)
            d.wait_menu(icon, {"Einstempeln": False, "Ausstempeln": True})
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
            app = d.start_app()
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_IN)
            self.assertEqual(prompts(d.s), [])  # the read at start asks nobody
            self.assertTrue(login_locked(d))

            # The user's own action: the window closed, and shown again from the status menu.
            d.s.hide_by_close(wid)
            d.click(icon, "Horvant \u00f6ffnen")
            answer_prompt(d.s, d.s.keyring_password)
            wait_until(lambda: [p["clientId"] for p in d.dev.punches()] ==
                       [p["clientId"] for p in waiting], timeout=120,
                       what="the waiting punch on the server")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: queued(d) == [], what="the queue to be emptied")
            self.assertFalse(login_locked(d))
            self.assertEqual(app.stderr().count("CRITICAL"), 0, app.stderr()[-2000:])

    def test_a_punch_at_the_unlock_prompt_is_stamped_at_the_click_and_waits_when_dismissed(self):
        with Desktop() as d:
            app, icon = connected(d)
            d.stop_app(app)
            reload_locked_from_file(d.s)  # with the desktop's unlock prompt on the bus
            app = d.start_app("--minimized")
            icon = d.icon()
            # Locked at login: the punches are offered all the same.
            d.wait_tooltip(icon, TOOLTIP_OUT)
            d.wait_menu(icon, PUNCH_ITEMS)
            self.assertTrue(login_locked(d))

            clicked = time.time()
            d.click(icon, "Einstempeln")  # asks to unlock, as the window's punch does
            wait_until(lambda: prompts(d.s), timeout=120, what="the unlock prompt")
            # The user takes a while, then dismisses the prompt: the punch waits all the same.
            wait_until(lambda: time.time() > clicked + 2, what="a later moment")
            dismissed = answer_prompt(d.s, None)
            wait_until(lambda: len(queued(d)) == 1, what="the waiting punch in the file")
            d.wait_tooltip(icon, TOOLTIP_IN)
            first = queued(d)[0]
            self.assertEqual(first["type"], "clock_in")
            self.assertGreaterEqual(at_of(first), clicked - 0.001)
            self.assertLess(at_of(first), dismissed)
            self.assertTrue(login_locked(d))
            self.assertEqual(d.dev.punches(), [])

            # The next click asks again; unlocked there, both go up as they were stamped.
            clicked = time.time()
            d.click(icon, "Ausstempeln")
            wait_until(lambda: time.time() > clicked + 2, what="a later moment")
            unlocked = answer_prompt(d.s, d.s.keyring_password)
            wait_until(lambda: len(d.dev.punches()) == 2, timeout=120, what="both punches on the server")
            taken = d.dev.punches()
            self.assertEqual([p["type"] for p in taken], ["clock_in", "clock_out"])
            self.assertEqual(at_of(taken[0]), at_of(first))
            self.assertGreaterEqual(at_of(taken[1]), clicked - 0.001)
            self.assertLess(at_of(taken[1]), unlocked)
            d.wait_tooltip(icon, TOOLTIP_OUT)
            wait_until(lambda: queued(d) == [], what="the queue to be emptied")
            self.assertFalse(login_locked(d))
            self.assertEqual(app.stderr().count("CRITICAL"), 0, app.stderr()[-2000:])

    def test_unlocked_by_other_means_while_its_prompt_is_open_the_timer_sends_what_waits(self):
        with Desktop() as d:
            waiting = queue_one_punch(d)
            reload_locked_from_file(d.s)
            app = d.start_app()
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_IN)
            # The window shown again asks to unlock; the user leaves the prompt open and
            # unlocks the keyring elsewhere.
            d.s.hide_by_close(wid)
            d.click(icon, "Horvant \u00f6ffnen")
            asked = wait_until(lambda: prompts(d.s), timeout=120, what="the unlock prompt")
            unlock_login(d)
            self.assertFalse(login_locked(d))
            # No trigger of the user's from here on: the minute's timer reads the key.
            wait_until(lambda: [p["clientId"] for p in d.dev.punches()] ==
                       [p["clientId"] for p in waiting], timeout=SYNC_PERIOD + 60,
                       what="the waiting punch on the server")
            wait_until(lambda: queued(d) == [], what="the queue to be emptied")
            self.assertLessEqual(len(prompts(d.s)), len(asked))  # nothing asked again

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
