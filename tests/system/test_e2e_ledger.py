"""A punch's truth in the real program: a status read answered after the punch's own
answer never takes the punch back (a loopback proxy of the test's own holds it); kill -9 right
after the tooltip turns never loses the punch shown, and the next start with the server down
shows it; a file whose clock is older than its queue shows the queue's punch; no punch starts
while an agreed replacement of the connection is being stored; a status-menu choice the device
refuses while the window is hidden is a notification."""

import json
import os
from datetime import datetime, timezone
import signal
import time
import unittest
import urllib.request
import uuid

from e2e_env import (DEV_PORT, DEV_URL, TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OUT, Desktop, click_at,
                     connected, focus, queued, wait_screen)
from holding_proxy import HoldingProxy
from session import run_tests, wait_until
from test_secret_store import secrets_pid

MENU_OUT = {"Einstempeln": True, "Ausstempeln": False, "Pause beginnen": False}
MENU_IN = {"Einstempeln": False, "Ausstempeln": True, "Pause beginnen": True}
MENU_BREAK = {"Einstempeln": False, "Ausstempeln": True, "Pause beenden": True}
MENU_BY_TOOLTIP = {TOOLTIP_OUT: MENU_OUT, TOOLTIP_IN: MENU_IN, TOOLTIP_BREAK: MENU_BREAK}
STATE_BY_TOOLTIP = {TOOLTIP_OUT: "out", TOOLTIP_IN: "in", TOOLTIP_BREAK: "break"}
NEXT = {  # what the menu offers next, by tooltip: (choice, kind, tooltip after it)
    TOOLTIP_OUT: ("Einstempeln", "clock_in", TOOLTIP_IN),
    TOOLTIP_IN: ("Pause beginnen", "break_start", TOOLTIP_BREAK),
    TOOLTIP_BREAK: ("Pause beenden", "break_end", TOOLTIP_IN),
}

# The same dev server under another address: to the program another server.
OTHER_URL = DEV_URL.replace("127.0.0.1", "localhost")
AGREE = (277, 516)  # "Verbinden" of the question whether a link may replace the connection
BEHIND_PROXY = DEV_PORT - 1  # the dev server's own port while the proxy takes DEV_PORT


def focused(d: Desktop, app) -> None:
    """The window hidden by its close button, shown again by a second launch and focused: the
    focus runs an upload and a status read."""
    wid = d.window(app)
    d.s.hide_by_close(wid)
    d.s.run_app()
    focus(d.s, d.window(app))


def post_punch(key: str, kind: str) -> None:
    """A punch made on another device of the same employee, straight to the server."""
    punch = {"clientId": str(uuid.uuid4()),
             "type": kind, "at": datetime.now(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z"),
             "projectId": None}
    body = json.dumps({"punch": punch, "clientNow": punch["at"]}).encode()
    request = urllib.request.Request(f"{DEV_URL}/api/v1/punches", data=body, method="POST",
                                     headers={"Authorization": f"Bearer {key}", "Content-Type": "application/json"})
    answer = json.loads(urllib.request.urlopen(request, timeout=30).read())
    assert answer["result"]["applied"], answer


class Ledger(unittest.TestCase):
    def test_a_status_read_answered_after_the_punch_does_not_take_it_back(self):
        with Desktop(dev_port=BEHIND_PROXY) as d:
            proxy = HoldingProxy(listen=DEV_PORT, target=BEHIND_PROXY).start()
            try:
                app, icon = connected(d)
                wait_until(lambda: d.dev.requests("/projects"), what="the first exchange")
                # The window's focus runs an upload with nothing to send, then a status read: its
                # answer, made by the server before the punch, comes only after the punch's own.
                proxy.hold("GET", "/api/v1/status")
                focused(d, app)
                proxy.wait_held()
                d.click(icon, "Einstempeln")
                wait_until(lambda: [p["type"] for p in d.dev.punches()] == ["clock_in"],
                           what="the clock-in on the server")
                d.wait_store(lambda data: data.get("queue") == [] and (data.get("clock") or {}).get("status") == "in",
                             what="the punch's verdict in the file")
                d.wait_tooltip(icon, TOOLTIP_IN)
                before = d.store_path().stat().st_ino
                proxy.release()
                wait_until(lambda: proxy.delivered == 1, what="the late answer given")
                # Taking any status writes the file (its employee and organisation at least): once
                # it is replaced, the late answer has been taken.
                wait_until(lambda: d.store_path().stat().st_ino != before, what="the file written after it")
                self.assertEqual(d.tooltip(icon), TOOLTIP_IN)
                d.wait_menu(icon, MENU_IN)
                self.assertEqual(d.store()["clock"]["status"], "in")
                self.assertTrue(app.running())
            finally:
                proxy.close()

    def test_kill_9_right_after_the_tooltip_turns_keeps_every_punch_shown(self):
        with Desktop() as d:
            app, icon = connected(d)
            d.dev.fault(kind="drop")  # the server is down from here on: every punch waits
            made: list[str] = []
            for round_number in range(6):
                with self.subTest(round=round_number):
                    choice, kind, after = NEXT[d.tooltip(icon)]
                    d.click(icon, choice)
                    d.wait_tooltip(icon, after)
                    os.kill(app.pid, signal.SIGKILL)  # at the tooltip's turn
                    app.wait(30)
                    made.append(kind)
                    data = d.store()
                    self.assertEqual([p["type"] for p in data["queue"]], made)
                    self.assertEqual(data["clock"]["status"], STATE_BY_TOOLTIP[after])
                    # The next start, with the server still down, shows the punch.
                    app = d.start_app()
                    icon = d.icon()
                    d.wait_tooltip(icon, after)
                    d.wait_menu(icon, MENU_BY_TOOLTIP[after])
            # The server is back: every punch goes up once, in order, and none is refused.
            d.dev.clear_faults()
            focused(d, app)
            wait_until(lambda: queued(d) == [], timeout=150, what="the queue to be uploaded")
            taken = d.dev.punches()
            self.assertEqual([p["type"] for p in taken], made)
            self.assertTrue(all(p["applied"] for p in taken), taken)
            self.assertEqual(d.store().get("rejected"), [])

    def test_a_file_whose_clock_is_older_than_its_queue_shows_the_queues_punch(self):
        with Desktop() as d:
            app, icon = connected(d)
            old_clock = d.wait_store(lambda data: data.get("clock"), what="the first clock")["clock"]
            d.dev.fault(kind="drop")
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)
            os.kill(app.pid, signal.SIGKILL)
            app.wait(30)
            # What an older build left when it ended before its clock was written.
            data = d.store()
            self.assertEqual([p["type"] for p in data["queue"]], ["clock_in"])
            data["clock"] = old_clock
            d.store_path().write_text(json.dumps(data))

            app = d.start_app()
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_IN)
            d.wait_menu(icon, MENU_IN)
            # The status menu's "Einstempeln" is no longer offered; the server gets one clock-in.
            d.dev.clear_faults()
            focused(d, app)
            wait_until(lambda: queued(d) == [], timeout=150, what="the queue to be uploaded")
            self.assertEqual([(p["type"], p["applied"]) for p in d.dev.punches()], [("clock_in", True)])
            d.wait_tooltip(icon, TOOLTIP_IN)

    def test_no_punch_starts_while_an_agreed_replacement_is_stored(self):
        with Desktop() as d:
            app, icon = connected(d)
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            first_key = wait_until(d.secret, what="the first key")
            link = d.dev.new_link().replace("127.0.0.1", "localhost")
            self.assertEqual(d.s.run_app(link).proc.returncode, 0)
            keyring = secrets_pid(d.s)
            try:
                wait_screen(d.s, wid, "other")  # the question
                d.dev.clear_requests()
                # The keyring takes its time to keep the new key: the replacement is being stored
                # for as long as the test holds the keyring still.
                os.kill(keyring, signal.SIGSTOP)
                click_at(d.s, wid, *AGREE)
                time.sleep(1)
                d.click(icon, "Einstempeln")
                time.sleep(2)
                self.assertEqual([r["path"] for r in d.dev.requests()], [])
            except BaseException:
                d.s.screenshot(save_as="replacement-punch-failure.png")
                raise
            finally:
                os.kill(keyring, signal.SIGCONT)
            d.wait_store(lambda data: data.get("baseUrl") == OTHER_URL, what="the other address in the file")
            wait_until(lambda: [r for r in d.dev.requests("/status") if r["headers"].get("host") == "localhost:3999"],
                       what="the new connection's first status")
            self.assertNotEqual(wait_until(d.secret, what="the new key"), first_key)
            # The choice made meanwhile belonged to the old connection: it is not made at all.
            self.assertEqual([r for r in d.dev.requests() if r["path"] in ("/punches", "/sync")
                              and "clock_in" in (r["body"] or "")], [])
            self.assertEqual([r["path"] for r in d.dev.requests()
                              if r["headers"].get("authorization") == f"Bearer {first_key}"], [])
            self.assertEqual(d.dev.punches(), [])
            d.wait_tooltip(icon, TOOLTIP_OUT)

            # Stored: the next choice punches, with the new connection only.
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: [p["type"] for p in d.dev.punches()] == ["clock_in"], what="the clock-in")
            posts = [r for r in d.dev.requests() if r["path"] in ("/punches", "/sync") and "clock_in" in (r["body"] or "")]
            self.assertEqual({r["headers"].get("host") for r in posts}, {"localhost:3999"})

    def test_a_menu_choice_refused_while_the_window_is_hidden_is_a_notification(self):
        with Desktop() as d:
            app, icon = connected(d)
            wid = d.window(app)
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: queued(d) == [] and d.dev.punches(), what="the clock-in on the server")
            d.s.hide_by_close(wid)
            # Another device clocks out meanwhile; the menu still offers "Ausstempeln".
            post_punch(wait_until(d.secret, what="the key"), "clock_out")
            d.wait_menu(icon, MENU_IN)
            d.click(icon, "Ausstempeln")  # its status check finds the employee out
            notes = wait_until(lambda: [n for n in d.notified() if n["summary"] == "Stempelung abgelehnt"],
                               what="the notification")
            self.assertEqual([n["body"] for n in notes], ["Ausstempeln: Du bist nicht eingestempelt."])
            d.wait_tooltip(icon, TOOLTIP_OUT)
            self.assertFalse(d.window_shown(app))


if __name__ == "__main__":
    run_tests()
