"""The API-key commands against gnome-keyring's Secret Service on a private bus."""

import os
import signal
import sys
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))
from service_probe import probe  # noqa: E402
from session import Session, run_tests, wait_until  # noqa: E402

KEY = "hv-key-7Qm2xZ9pLw"
OTHER = "hv-key-other-3Rt8Vb"


def secrets_pid(s: Session) -> int:
    out = s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                 "--object-path", "/org/freedesktop/DBus",
                 "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                 "org.freedesktop.secrets"]).stdout
    return int(out.strip().strip("(),").split()[-1].rstrip(","))


def files_containing(root: Path, needle: bytes) -> list[str]:
    found = []
    for path in root.rglob("*"):
        try:
            if path.is_file() and needle in path.read_bytes():
                found.append(str(path))
        except OSError:
            pass
    return found


class SecretStoreTest(unittest.TestCase):
    def test_get_set_replace_delete(self):
        with Session(keyring=True) as s:
            replies = probe(
                s,
                ["get_api_key"],
                ["set_api_key", {"apiKey": KEY}],
                ["get_api_key"],
                ["set_api_key", {"apiKey": OTHER}],
                ["get_api_key"],
                ["delete_api_key"],
                ["get_api_key"],
                ["delete_api_key"],
                ["set_api_key", {}],
            )
            self.assertEqual(replies[0], {"ok": True, "value": None})
            self.assertEqual(replies[1], {"ok": True, "value": None})
            self.assertEqual(replies[2], {"ok": True, "value": KEY})
            self.assertEqual(replies[3], {"ok": True, "value": None})
            self.assertEqual(replies[4], {"ok": True, "value": OTHER})
            self.assertEqual(replies[5], {"ok": True, "value": None})
            self.assertEqual(replies[6], {"ok": True, "value": None})
            self.assertEqual(replies[7], {"ok": True, "value": None})
            self.assertFalse(replies[8]["ok"])

    def test_the_key_is_kept_only_in_the_keyring(self):
        with Session(keyring=True) as s:
            self.assertEqual(probe(s, ["set_api_key", {"apiKey": KEY}], ["get_api_key"])[1]["value"], KEY)
            # The keyring's file is encrypted; nothing anywhere holds the key in clear,
            # the probe's own output (which printed the reply) aside.
            leaks = [p for p in files_containing(s.tmp, KEY.encode()) if not p.endswith("probe.out")]
            self.assertEqual(leaks, [])
            # The item is one of the default collection, named by service and account.
            items = s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                           "--object-path", "/org/freedesktop/secrets",
                           "--method", "org.freedesktop.Secret.Service.SearchItems",
                           "{'service': 'app.horvant.desktop', 'account': 'apiKey'}"]).stdout
            self.assertIn("/org/freedesktop/secrets/collection/login/", items)

    def test_a_stopped_daemon_fails_the_command_with_its_message(self):
        with Session(keyring=True) as s:
            self.assertTrue(probe(s, ["set_api_key", {"apiKey": KEY}])[0]["ok"])
            pid = secrets_pid(s)
            os.kill(pid, signal.SIGSTOP)
            try:
                replies = probe(s, ["get_api_key"], ["set_api_key", {"apiKey": OTHER}],
                                ["delete_api_key"], timeout=300)
            finally:
                os.kill(pid, signal.SIGCONT)
            for reply in replies:
                self.assertFalse(reply["ok"], reply)
                self.assertTrue(reply["error"].strip(), reply)
            # Once it runs again, the item is as it was.
            self.assertEqual(probe(s, ["get_api_key"])[0], {"ok": True, "value": KEY})

    def test_a_key_in_a_locked_keyring_is_a_failure_not_no_key(self):
        with Session(keyring=True) as s:
            self.assertTrue(probe(s, ["set_api_key", {"apiKey": KEY}])[0]["ok"])
            # Locked, with no prompter on the bus to unlock it: the item is there but unreadable.
            s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                   "--object-path", "/org/freedesktop/secrets",
                   "--method", "org.freedesktop.Secret.Service.Lock",
                   "['/org/freedesktop/secrets/collection/login']"])
            for command in ("get_api_key", "delete_api_key"):  # neither passes for done
                reply = probe(s, [command], timeout=120)[0]
                self.assertFalse(reply["ok"], (command, reply))
                self.assertIn("locked", reply["error"], command)

    def test_no_secret_service_at_all(self):
        with Session(keyring=False) as s:
            # A bus without the service (and nothing it could start) answers for it.
            conf = s.tmp / "bare-bus.conf"
            conf.write_text(
                "<!DOCTYPE busconfig PUBLIC '-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN'"
                " 'http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd'>"
                "<busconfig><type>session</type><listen>unix:path=" + str(s.tmp / "bare-bus") +
                "</listen><policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>")
            bus = s.spawn(["dbus-daemon", "--nofork", "--config-file", str(conf)], name="bare-bus")
            wait_until(lambda: (s.tmp / "bare-bus").exists(), what="the bare bus")
            saved = s.env["DBUS_SESSION_BUS_ADDRESS"]
            s.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + str(s.tmp / "bare-bus")
            try:
                replies = probe(s, ["get_api_key"], ["set_api_key", {"apiKey": KEY}], ["delete_api_key"])
            finally:
                s.env["DBUS_SESSION_BUS_ADDRESS"] = saved
            for reply in replies:
                self.assertFalse(reply["ok"], reply)
                self.assertIn("org.freedesktop.secrets", reply["error"])
            self.assertTrue(bus.running())


if __name__ == "__main__":
    run_tests()
