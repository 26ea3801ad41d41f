"""System notifications against a notification server of the test's own on a private bus."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from service_probe import probe  # noqa: E402
from session import Session, run_tests  # noqa: E402

FAKE = os.path.join(os.path.dirname(__file__), "fake_notifications.py")


def start_server(s: Session, *flags: str):
    log = s.tmp / "notifications.jsonl"
    log.touch()
    s.spawn(["/usr/bin/python3", FAKE, str(log), *flags], name="notifications")
    s.wait_for_bus_name("org.freedesktop.Notifications")
    return log


def calls(log):
    return [json.loads(line) for line in log.read_text().splitlines() if line.strip()]


class NotificationsTest(unittest.TestCase):
    def test_the_session_bus_activates_nothing_installed(self):
        # Notification servers (dunst, xfce4-notifyd), portals or keyrings that are
        # installed on the machine stay out of the test's bus.
        with Session() as s:
            names = s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.ListActivatableNames"]).stdout
            self.assertEqual(names.strip(), "(['org.freedesktop.DBus'],)")
            # A service the test puts there is activated.
            log = s.tmp / "activated.jsonl"
            s.add_service("org.freedesktop.Notifications", ["/usr/bin/python3", FAKE, str(log)])
            replies = probe(s, ["notification.is_permission_granted"],
                            ["notification.notify", {"title": "T", "body": "b"}])
            self.assertEqual(replies, [{"ok": True, "value": True}, {"ok": True, "value": None}])
            self.assertEqual([c["summary"] for c in calls(log) if c["method"] == "Notify"], ["T"])

    def test_without_a_server_permission_is_denied_and_notify_fails(self):
        with Session() as s:
            replies = probe(s, ["notification.is_permission_granted"],
                            ["notification.request_permission"],
                            ["notification.notify", {"title": "Stempelung abgelehnt", "body": "x"}])
            self.assertEqual(replies[0], {"ok": True, "value": False})
            self.assertEqual(replies[1], {"ok": True, "value": "denied"})
            self.assertFalse(replies[2]["ok"])
            self.assertIn("org.freedesktop.Notifications", replies[2]["error"])

    def test_with_a_server_the_notification_is_shown(self):
        with Session() as s:
            log = start_server(s)
            replies = probe(s, ["notification.is_permission_granted"],
                            ["notification.request_permission"],
                            ["notification.notify",
                             {"title": "Stempelung abgelehnt", "body": "Schon eingestempelt <b>&</b> „so“"}],
                            ["notification.notify", {}])
            self.assertEqual(replies[0], {"ok": True, "value": True})
            self.assertEqual(replies[1], {"ok": True, "value": "granted"})
            self.assertEqual(replies[2], {"ok": True, "value": None})
            self.assertFalse(replies[3]["ok"])
            shown = [c for c in calls(log) if c["method"] == "Notify"]
            self.assertEqual(len(shown), 1)
            self.assertEqual(shown[0]["app_name"], "Horvant")
            self.assertEqual(shown[0]["summary"], "Stempelung abgelehnt")
            # This server reads no markup: the text goes as written.
            self.assertEqual(shown[0]["body"], "Schon eingestempelt <b>&</b> „so“")
            self.assertEqual(shown[0]["hints"].get("desktop-entry"), "app.horvant.desktop")
            # The application's icon, by its name in the icon theme.
            self.assertEqual(shown[0]["app_icon"], "app.horvant.desktop")
            self.assertEqual(shown[0]["timeout"], -1)

    def test_a_server_that_reads_markup_gets_the_text_escaped(self):
        with Session() as s:
            log = start_server(s, "--markup")
            reply = probe(s, ["notification.notify", {"title": "T", "body": "a <b>&</b> c"}])[0]
            self.assertTrue(reply["ok"], reply)
            shown = [c for c in calls(log) if c["method"] == "Notify"]
            self.assertEqual(shown[0]["body"], "a &lt;b&gt;&amp;&lt;/b&gt; c")


if __name__ == "__main__":
    run_tests()
