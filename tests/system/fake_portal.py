"""A desktop portal of the test's own that answers for the appearance only.

    python3 fake_portal.py <color-scheme> [--read-only]

owns org.freedesktop.portal.Desktop on $DBUS_SESSION_BUS_ADDRESS and serves
org.freedesktop.portal.Settings for org.freedesktop.appearance color-scheme
(0 no preference, 1 dark, 2 light). --read-only: an old portal without
ReadOne. The test changes the value with test.Portal.SetColorScheme(u),
which emits SettingChanged as a portal does when the user switches.
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SETTINGS = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"


def main() -> None:
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    scheme = [int(sys.argv[1])]
    read_only = "--read-only" in sys.argv

    def not_found():
        return dbus.DBusException("Requested setting not found",
                                  name="org.freedesktop.portal.Error.NotFound")

    class OldPortal(dbus.service.Object):
        @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
        def Read(self, namespace, key):
            if (namespace, key) != (NAMESPACE, KEY):
                raise not_found()
            return dbus.UInt32(scheme[0], variant_level=2)  # a variant in the variant

        @dbus.service.method("test.Portal", in_signature="u", out_signature="")
        def SetColorScheme(self, value):
            scheme[0] = int(value)
            self.SettingChanged(NAMESPACE, KEY, dbus.UInt32(scheme[0], variant_level=1))

        @dbus.service.signal(SETTINGS, signature="ssv")
        def SettingChanged(self, namespace, key, value):
            pass

    class Portal(OldPortal):
        @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
        def ReadOne(self, namespace, key):
            if (namespace, key) != (NAMESPACE, KEY):
                raise not_found()
            return dbus.UInt32(scheme[0], variant_level=1)

    portal = (OldPortal if read_only else Portal)(bus, "/org/freedesktop/portal/desktop")
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    GLib.MainLoop().run()
    del name, portal


if __name__ == "__main__":
    main()
