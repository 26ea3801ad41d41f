"""The API-key commands against gnome-keyring's Secret Service on a private bus."""

import json
import os
import signal
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))
from service_probe import probe, probe_binary  # noqa: E402
from session import Session, run_tests, wait_until  # noqa: E402

KEY = "hv-key-7Qm2xZ9pLw"
OTHER = "hv-key-other-3Rt8Vb"


def secrets_pid(s: Session) -> int:
    out = s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                 "--object-path", "/org/freedesktop/DBus",
                 "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                 "org.freedesktop.secrets"]).stdout
    return int(out.strip().strip("(),").split()[-1].rstrip(","))


# Another program's item under the same two attributes, with a schema of its own.
OTHERS_ITEM = """
import sys, dbus
bus = dbus.SessionBus()
service = bus.get_object("org.freedesktop.secrets", "/org/freedesktop/secrets")
_, session = dbus.Interface(service, "org.freedesktop.Secret.Service").OpenSession(
    "plain", dbus.String("", variant_level=1))
collection = bus.get_object("org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default")
attributes = dbus.Dictionary({"service": "app.horvant.desktop", "account": "apiKey",
                              "xdg:schema": "org.example.Other"}, signature="ss")
dbus.Interface(collection, "org.freedesktop.Secret.Collection").CreateItem(
    {"org.freedesktop.Secret.Item.Label": "another program",
     "org.freedesktop.Secret.Item.Attributes": attributes},
    dbus.Struct((session, dbus.ByteArray(b""), dbus.ByteArray(sys.argv[1].encode()), "text/plain"),
                signature="oayays"), False)
"""
PROMPT = "Unlock Login Keyring"  # the title of gnome-keyring's unlock prompt (gcr-prompter)


def add_others_item(s: Session, secret: str) -> None:
    subprocess.run(["/usr/bin/python3", "-c", OTHERS_ITEM, secret], env=s.env, check=True,
                   timeout=60, capture_output=True)


def others_items(s: Session) -> str:
    return s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                  "--object-path", "/org/freedesktop/secrets",
                  "--method", "org.freedesktop.Secret.Service.SearchItems",
                  "{'xdg:schema': 'org.example.Other'}"]).stdout


def reload_locked_from_file(s: Session) -> None:
    """The daemon goes; the bus starts it again, which loads the login keyring locked from its
    file, as at a session's start; its unlock prompt is the desktop's own (gcr-prompter)."""
    os.kill(secrets_pid(s), signal.SIGTERM)
    wait_until(lambda: "false" in s.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
         "org.freedesktop.secrets"]).stdout, what="the Secret Service to leave the bus")
    for name in ("org.freedesktop.secrets", "org.gnome.keyring.SystemPrompter",
                 "org.gnome.keyring.PrivatePrompter"):
        s.allow_service(name)


def read_with_prompt(s: Session, answer: str | None) -> dict:
    """get_api_key as the user's own action; the prompt it shows is answered with the password
    typed (`answer`) or dismissed (None). Gives the command's reply."""
    proc = s.spawn([str(probe_binary())], name="prompted-probe",
                   env={"HORVANT_PROBE": json.dumps([["get_api_key", {"unlock": True}]])})
    windows = wait_until(lambda: s.run(["xdotool", "search", "--name", PROMPT],
                                       check=False).stdout.split(), timeout=120,
                         what="the unlock prompt")
    s.run(["xdotool", "windowactivate", "--sync", windows[-1]], check=False)
    if answer is None:
        s.run(["xdotool", "key", "Escape"])
    else:
        s.run(["xdotool", "type", "--delay", "20", answer])
        s.run(["xdotool", "key", "Return"])
    assert proc.wait(120) == 0, proc.stderr()
    replies = [json.loads(line) for line in proc.stdout().splitlines() if line.startswith("{")]
    assert len(replies) == 1, proc.stdout() + proc.stderr()
    return replies[0]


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

    def test_another_programs_item_is_never_read_nor_removed(self):
        with Session(keyring=True) as s:
            add_others_item(s, OTHER)
            replies = probe(s, ["get_api_key"], ["delete_api_key"], ["set_api_key", {"apiKey": KEY}],
                            ["get_api_key"], ["delete_api_key"], ["get_api_key"])
            self.assertEqual([r.get("value") for r in replies], [None, None, None, KEY, None, None])
            self.assertTrue(all(r["ok"] for r in replies), replies)
            self.assertIn("/org/freedesktop/secrets/collection/login/", others_items(s))

    def test_a_keyring_locked_from_its_file_asks_only_when_the_user_acts(self):
        with Session(keyring=True) as s:
            self.assertTrue(probe(s, ["set_api_key", {"apiKey": KEY}])[0]["ok"])
            add_others_item(s, OTHER)
            reload_locked_from_file(s)
            # Without the user's action: no prompt, and the locked item is a failure.
            reply = probe(s, ["get_api_key"], timeout=120)[0]
            self.assertFalse(reply["ok"], reply)
            self.assertIn("locked", reply["error"])
            # The prompt dismissed: the read ends, as a failure.
            reply = read_with_prompt(s, None)
            self.assertFalse(reply["ok"], reply)
            self.assertIn("locked", reply["error"])
            # Unlocked in the prompt: our key, not the other program's under the same names.
            self.assertEqual(read_with_prompt(s, s.keyring_password), {"ok": True, "value": KEY})
            self.assertEqual(probe(s, ["delete_api_key"], ["get_api_key"])[1],
                             {"ok": True, "value": None})
            self.assertIn("/org/freedesktop/secrets/collection/login/", others_items(s))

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
