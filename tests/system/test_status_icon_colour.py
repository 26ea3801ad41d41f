"""The status icon's pixmap in the colour that stands out on the desktop: the
desktop portal's color-scheme where one answers, else the GTK theme; and the
change at run time, told to the panel with NewIcon."""

import os
import sys
import unittest

from session import Session, run_tests, wait_until
from sni_watcher import ITEM_INTERFACE, start_watcher, wait_for_item

FAKE_PORTAL = os.path.join(os.path.dirname(__file__), "fake_portal.py")
BLACK, WHITE = b"\x00\x00\x00", b"\xff\xff\xff"


def pixmap_colours(item) -> set:
    _w, _h, argb = item.properties()["IconPixmap"][0]
    return {bytes(argb[i + 1:i + 4]) for i in range(0, len(argb), 4) if argb[i] > 0}


def start_portal(s: Session, scheme: int, *flags: str) -> None:
    s.spawn(["/usr/bin/python3", FAKE_PORTAL, str(scheme), *flags], name="portal")
    s.wait_for_bus_name("org.freedesktop.portal.Desktop")


class PixmapColour(unittest.TestCase):
    def test_the_portal_decides_else_the_gtk_theme(self):
        cases = [
            # (portal's color-scheme or None, GTK_THEME, colour of the pixmap)
            (None, "Adwaita", BLACK),
            (None, "Adwaita:dark", WHITE),
            (1, "Adwaita", WHITE),
            (2, "Adwaita:dark", BLACK),
            (0, "Adwaita:dark", WHITE),
            (0, "Adwaita", BLACK),
        ]
        for scheme, theme, colour in cases:
            with self.subTest(portal=scheme, theme=theme), Session() as s:
                if scheme is not None:
                    start_portal(s, scheme)
                watcher = start_watcher(s)
                app = s.start_app("--minimized", env={"GTK_THEME": theme})
                item = wait_for_item(s, watcher)
                wait_until(lambda: pixmap_colours(item) == {colour},
                           what=f"the pixmap in {colour.hex()}, not {pixmap_colours(item)}")
                self.assertTrue(app.running(), app.stderr())

    def test_an_old_portal_without_read_one_is_read_with_read(self):
        with Session() as s:
            start_portal(s, 1, "--read-only")
            watcher = start_watcher(s)
            s.start_app("--minimized", env={"GTK_THEME": "Adwaita"})
            item = wait_for_item(s, watcher)
            wait_until(lambda: pixmap_colours(item) == {WHITE}, what="the light pixmap")

    def test_a_switch_on_the_desktop_repaints_the_pixmap_and_tells_the_panel(self):
        import dbus
        from dbus.mainloop.glib import DBusGMainLoop
        from gi.repository import GLib

        with Session() as s:
            start_portal(s, 2)
            watcher = start_watcher(s)
            s.start_app("--minimized", env={"GTK_THEME": "Adwaita"})
            item = wait_for_item(s, watcher)
            wait_until(lambda: pixmap_colours(item) == {BLACK}, what="the dark pixmap")

            loop = DBusGMainLoop()
            bus = dbus.bus.BusConnection(s.bus_address, mainloop=loop)
            new_icons = []
            bus.add_signal_receiver(lambda: new_icons.append(1), "NewIcon", ITEM_INTERFACE)
            context = GLib.MainContext.default()

            def told(colour):
                while context.iteration(False):
                    pass
                return new_icons and pixmap_colours(item) == {colour}

            for scheme, colour in ((1, WHITE), (2, BLACK), (1, WHITE)):
                new_icons.clear()
                s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                       "--object-path", "/org/freedesktop/portal/desktop",
                       "--method", "test.Portal.SetColorScheme", str(scheme)])
                wait_until(lambda: told(colour), what=f"NewIcon and the pixmap in {colour.hex()}")
            # No preference hands the choice back to the theme: light, so dark.
            new_icons.clear()
            s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                   "--object-path", "/org/freedesktop/portal/desktop",
                   "--method", "test.Portal.SetColorScheme", "0"])
            wait_until(lambda: told(BLACK), what="NewIcon and the dark pixmap")


if __name__ == "__main__":
    run_tests()
