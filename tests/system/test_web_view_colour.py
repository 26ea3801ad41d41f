"""The document under the theme "System" follows the desktop's light or dark preference,
the one the status icon follows (the desktop portal's color-scheme where one answers,
else the GTK theme), from the start and at every change without a reload; so do the
web view's native pop-ups (a text field's menu)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_env import click_at  # noqa: E402
from session import Session, run_tests, wait_until  # noqa: E402
from test_context_menu import SERVER_FIELD, popups  # noqa: E402
from test_status_icon_colour import start_portal  # noqa: E402

TITLE = "Horvant"


def luminance(rgb) -> float:
    r, g, b = rgb
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255


def page_is_dark(s: Session, wid: int) -> bool:
    return luminance(s.screenshot(window=wid).pixel(2, 2)) < 0.5


def set_scheme(s: Session, scheme: int) -> None:
    s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
           "--object-path", "/org/freedesktop/portal/desktop",
           "--method", "test.Portal.SetColorScheme", str(scheme)])


class WebViewColour(unittest.TestCase):
    def test_at_start_the_portal_decides_else_the_gtk_theme(self):
        for scheme, theme, dark in ((1, "Adwaita", True), (2, "Adwaita", False),
                                    (0, "Adwaita", False), (None, "Adwaita:dark", True)):
            with self.subTest(portal=scheme, theme=theme), Session() as s:
                if scheme is not None:
                    start_portal(s, scheme)
                app = s.start_app(env={"GTK_THEME": theme})
                wid = s.wait_for_window(TITLE, pid=app.pid)
                wait_until(lambda: page_is_dark(s, wid) == dark, what=f"the page dark={dark}")

    def test_a_switch_on_the_desktop_repaints_the_page_and_its_pop_ups(self):
        with Session() as s:
            start_portal(s, 2)
            # The GTK theme from the settings (Adwaita): GTK_THEME would fix its variant.
            app = s.start_app()
            wid = s.wait_for_window(TITLE, pid=app.pid)
            wait_until(lambda: not page_is_dark(s, wid), what="the light page")
            s.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
            click_at(s, wid, *SERVER_FIELD)
            # No preference after dark hands the choice back to the (light) theme.
            for scheme, dark in ((1, True), (2, False), (1, True), (0, False)):
                set_scheme(s, scheme)
                wait_until(lambda: page_is_dark(s, wid) == dark,
                           what=f"the page dark={dark} after color-scheme {scheme}")
                s.run(["xdotool", "mousemove", "--window", str(wid), "--sync", *map(str, SERVER_FIELD)])
                s.run(["xdotool", "click", "3"])
                x, y, w, h = wait_until(lambda: popups(s), what=f"the text field's menu ({scheme})")[0]
                shot = s.screenshot()
                self.assertEqual(luminance(shot.pixel(x + w // 2, y + 3)) < 0.5, dark,
                                 f"the menu's ground after color-scheme {scheme}")
                s.run(["xdotool", "key", "Escape"])
                wait_until(lambda: not popups(s), what="the menu to close")
            self.assertNotIn("loading the document again", app.stderr())


if __name__ == "__main__":
    run_tests()
