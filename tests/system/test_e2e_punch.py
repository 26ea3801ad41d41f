"""Punching from the status menu of the real program against the dev server:
online, a choice made while a post is slow, offline with the queue kept across a
restart, a punch the server rejects and a refused key."""

import json
import unittest
import urllib.request
import uuid

from e2e_env import (DEV_URL, TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OFF, TOOLTIP_OUT, Desktop,
                     connected, focus, icon_alpha, keys, picture_alpha, queued, type_text, wait_screen)
from session import run_tests, wait_until

IDLE, RUNNING, PAUSED = "tray-idle.png", "tray-running.png", "tray-paused.png"


class MenuPunch(unittest.TestCase):
    def test_clock_in_break_and_out_from_the_menu(self):
        # choice, tooltip after it, punch type the server gets, picture, menu after it
        steps = [
            ("Einstempeln", TOOLTIP_IN, "clock_in", RUNNING,
             {"Einstempeln": False, "Ausstempeln": True, "Pause beginnen": True}),
            ("Pause beginnen", TOOLTIP_BREAK, "break_start", PAUSED,
             {"Einstempeln": False, "Ausstempeln": True, "Pause beenden": True}),
            ("Pause beenden", TOOLTIP_IN, "break_end", RUNNING,
             {"Einstempeln": False, "Ausstempeln": True, "Pause beginnen": True}),
            ("Ausstempeln", TOOLTIP_OUT, "clock_out", IDLE,
             {"Einstempeln": True, "Ausstempeln": False, "Pause beginnen": False}),
        ]
        with Desktop() as d:
            _app, icon = connected(d)
            d.wait_menu(icon, {"Einstempeln": True, "Ausstempeln": False, "Pause beginnen": False})
            for number, (choice, tooltip, kind, picture, menu) in enumerate(steps, 1):
                with self.subTest(choice=choice):
                    d.click(icon, choice)
                    d.wait_tooltip(icon, tooltip)
                    d.wait_menu(icon, menu)
                    self.assertEqual(icon_alpha(icon), picture_alpha(picture))
                    taken = wait_until(lambda: len(d.dev.punches()) >= number and d.dev.punches(),
                                       what=f"the server to take {kind}")
                    self.assertEqual(len(taken), number)
                    self.assertEqual(taken[-1]["type"], kind)
                    self.assertTrue(taken[-1]["applied"], taken[-1])
            self.assertEqual(d.dev.state()["status"]["state"], "out")
            # Posted directly, nothing waits.
            wait_until(lambda: d.store() and d.store().get("queue") == [], what="an empty queue")

    def test_a_menu_choice_while_a_post_is_slow_is_made_when_the_post_ends(self):
        with Desktop() as d:
            _app, icon = connected(d, "--minimized")
            d.dev.fault(kind="delay", method="POST", path="/punches", delayMs=10000, times=1)
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: d.dev.requests("/punches"), what="the slow post")
            # The menu still offers the break while the post is open; the choice is not lost.
            d.click(icon, "Pause beginnen")
            taken = wait_until(lambda: len(d.dev.punches()) >= 2 and d.dev.punches(), timeout=90,
                               what="the break after the clock-in")
            self.assertEqual([p["type"] for p in taken], ["clock_in", "break_start"])
            d.wait_tooltip(icon, TOOLTIP_BREAK)

    def test_offline_punches_wait_across_a_restart_and_go_up_once_in_order(self):
        with Desktop() as d:
            app, icon = connected(d)
            d.dev.fault(kind="drop")  # the server takes connections and never answers
            for choice, tooltip in (("Einstempeln", TOOLTIP_IN), ("Pause beginnen", TOOLTIP_BREAK),
                                    ("Pause beenden", TOOLTIP_IN)):
                d.click(icon, choice)
                d.wait_tooltip(icon, tooltip)  # applied at once, server or not
            queue = wait_until(lambda: len(queued(d)) == 3 and queued(d),
                               what="three punches in the stored queue")
            self.assertEqual([p["type"] for p in queue], ["clock_in", "break_start", "break_end"])
            self.assertEqual([p["at"] for p in queue], sorted(p["at"] for p in queue))
            self.assertEqual(d.dev.punches(), [])

            # A restart keeps the queue and the local clock.
            self.assertEqual(d.stop_app(app), 0)
            self.assertEqual(queued(d), queue)
            app = d.start_app("--minimized")
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_IN)
            self.assertEqual(queued(d), queue)
            self.assertEqual(d.dev.punches(), [])

            # The server answers again; the next trigger (the window's focus here) uploads.
            d.dev.clear_faults()
            d.s.run_app()  # a second launch shows and focuses the window
            wid = d.window(app)
            focus(d.s, wid)
            wait_until(lambda: queued(d) == [], timeout=150, what="the queue to be uploaded")
            taken = d.dev.punches()
            self.assertEqual([(p["clientId"], p["type"]) for p in taken],
                             [(p["clientId"], p["type"]) for p in queue])
            self.assertTrue(all(p["applied"] for p in taken), taken)
            self.assertEqual(d.dev.state()["status"]["state"], "in")
            d.wait_tooltip(icon, TOOLTIP_IN)

    def test_a_punch_the_server_rejects_is_announced_by_a_notification(self):
        with Desktop() as d:
            _app, icon = connected(d)
            status = json.loads(urllib.request.urlopen(urllib.request.Request(
                f"{DEV_URL}/api/v1/status", headers={"Authorization": f"Bearer {d.secret()}"}),
                timeout=30).read())
            verdict = {"clientId": str(uuid.uuid4()), "punchId": None, "applied": False,
                       "duplicate": False, "rejectReason": "month_locked", "correctedAt": None}
            d.dev.fault(kind="respond", method="POST", path="/punches", status=200, times=1,
                        body={"result": verdict, "status": status})
            d.click(icon, "Einstempeln")
            notes = wait_until(d.notified, what="a notification")
            self.assertEqual([n["summary"] for n in notes], ["Stempelung abgelehnt"])
            self.assertTrue(notes[0]["body"].startswith("Einstempeln: "), notes[0])
            # The server's status has the last word: still out, nothing queued.
            d.wait_tooltip(icon, TOOLTIP_OUT)
            rejected = d.wait_store(lambda data: data.get("rejected"), what="the rejected punch")
            self.assertEqual([r["reason"] for r in rejected["rejected"]], ["month_locked"])
            self.assertEqual(queued(d), [])

    def test_a_refused_key_turns_to_the_connect_screen(self):
        with Desktop() as d:
            app, icon = connected(d)
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            d.dev.revoke_keys()
            d.dev.clear_requests()
            d.click(icon, "Einstempeln")  # its status check meets the 401
            d.wait_tooltip(icon, TOOLTIP_OFF)
            d.wait_menu(icon, {"Einstempeln": False, "Ausstempeln": False, "Pause beginnen": False})
            wait_screen(d.s, wid, "connect")
            self.assertEqual(d.dev.requests("/punches"), [])
            self.assertEqual(d.dev.punches(), [])

            # The connect screen takes a new key: past the notice's button and the
            # address (kept), into the key field.
            d.dev.control("POST", "/api-keys", {"apiKey": "hv_e2e_second_key"})
            focus(d.s, wid)
            keys(d.s, "Tab", "Tab", "Tab")
            type_text(d.s, "hv_e2e_second_key")
            keys(d.s, "Return")
            d.wait_tooltip(icon, TOOLTIP_OUT)
            wait_screen(d.s, wid, "tabs")
            self.assertEqual(d.secret(), "hv_e2e_second_key")
            self.assertEqual(d.store()["baseUrl"], DEV_URL)


if __name__ == "__main__":
    run_tests()
