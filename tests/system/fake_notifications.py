"""A notification server for tests: owns org.freedesktop.Notifications on the
session bus and records every call, one JSON line each, in the file given as
the first argument.

    /usr/bin/python3 fake_notifications.py calls.jsonl [--markup]
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log_path, markup):
        super().__init__(bus, PATH)
        self.log_path = log_path
        self.markup = markup
        self.next_id = 1

    def record(self, method, **fields):
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": method, **fields}) + "\n")

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        self.record("GetCapabilities")
        return ["body", "body-markup"] if self.markup else ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        self.record("GetServerInformation")
        return ["fake", "horvant-tests", "1.0", "1.2"]

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.record("Notify", app_name=str(app_name), replaces_id=int(replaces_id),
                    app_icon=str(app_icon), summary=str(summary), body=str(body),
                    actions=[str(a) for a in actions],
                    hints={str(k): str(v) for k, v in hints.items()}, timeout=int(timeout))
        self.next_id += 1
        return dbus.UInt32(self.next_id - 1)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.record("CloseNotification", id=int(notification_id))


def main():
    log_path = sys.argv[1]
    markup = "--markup" in sys.argv[2:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    Server(bus, log_path, markup)
    # The name comes last, so whoever sees it can call at once.
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
