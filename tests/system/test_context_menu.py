"""The web view's context menu in the real program: none outside text fields (no
page menu with its reload), and in a text field only cut, copy and paste, in that
order, each doing its work on the desktop's clipboard."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_env import click_at, keys, type_text  # noqa: E402
from session import Session, run_tests, wait_until  # noqa: E402

TITLE = "Horvant"
SERVER_FIELD = (190, 270)  # the connect screen's first text field
EMPTY_SPACE = (190, 470)   # below the button, no control


def popups(s: Session) -> list[tuple[int, int, int, int]]:
    """Geometry of the shown override-redirect windows: menus and other pop-ups."""
    from Xlib import display as xdisplay
    d = xdisplay.Display(s.display)
    try:
        found = []
        for child in d.screen().root.query_tree().children:
            attributes = child.get_attributes()
            if attributes.override_redirect and attributes.map_state == 2:  # IsViewable
                g = child.get_geometry()
                if g.x + g.width > 0 and g.y + g.height > 0:  # GTK keeps helpers off-screen
                    found.append((g.x, g.y, g.width, g.height))
        return found
    finally:
        d.close()


def clipboard(s: Session) -> str | None:
    code = ("import gi\ngi.require_version('Gtk', '3.0')\nfrom gi.repository import Gtk, Gdk\n"
            "t = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()\n"
            "print('text:' + t if t is not None else 'none', end='')\n")
    out = s.run(["/usr/bin/python3", "-c", code]).stdout
    return out[5:] if out.startswith("text:") else None


class ContextMenu(unittest.TestCase):
    def open_menu(self, s: Session, wid: int, x: int, y: int) -> tuple[int, int, int, int]:
        s.run(["xdotool", "mousemove", "--window", str(wid), "--sync", str(x), str(y)])
        s.run(["xdotool", "click", "3"])
        shown = wait_until(lambda: popups(s), what="the text field's menu")
        self.assertEqual(len(shown), 1, shown)
        # The pointer off the menu, so that only the keys choose.
        s.run(["xdotool", "mousemove", "--window", str(wid), "--sync", "2", "2"])
        return shown[0]

    def choose(self, s: Session, wid: int, *moves: str) -> None:
        self.open_menu(s, wid, *SERVER_FIELD)
        keys(s, *moves, "Return")
        wait_until(lambda: not popups(s), what="the menu to close")

    def test_no_page_menu_and_cut_copy_paste_in_a_text_field(self):
        with Session() as s:
            app = s.start_app()
            wid = s.wait_for_window(TITLE, pid=app.pid)
            try:
                s.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
                click_at(s, wid, *SERVER_FIELD)
                field_menu = self.open_menu(s, wid, *SERVER_FIELD)
                keys(s, "Escape")
                wait_until(lambda: not popups(s), what="the menu to close")

                # A right click beside the fields opens nothing: had it opened the page
                # menu, the next right click would only close that one.
                s.run(["xdotool", "mousemove", "--window", str(wid), "--sync", *map(str, EMPTY_SPACE)])
                s.run(["xdotool", "click", "3"])
                again = self.open_menu(s, wid, *SERVER_FIELD)
                self.assertEqual(again[2:], field_menu[2:])  # the same three items
                keys(s, "Escape")
                wait_until(lambda: not popups(s), what="the menu to close")

                # The first item cuts, the second copies, the last pastes.
                click_at(s, wid, *SERVER_FIELD)
                keys(s, "ctrl+a")
                self.choose(s, wid, "Down", "Down")
                wait_until(lambda: clipboard(s) == "https://app.horvant.de", what="the copied text")
                keys(s, "ctrl+a")
                type_text(s, "q")
                keys(s, "ctrl+a")
                self.choose(s, wid, "Down")
                wait_until(lambda: clipboard(s) == "q", what="the cut text")
                self.choose(s, wid, "Up")  # pasted back: the field holds "q" again
                type_text(s, "r")
                keys(s, "ctrl+a")
                self.choose(s, wid, "Down", "Down")
                wait_until(lambda: clipboard(s) == "qr", what="the pasted and copied text")
                self.assertTrue(app.running(), app.stderr())
                self.assertNotIn("loading the document again", app.stderr())
            except BaseException:
                s.screenshot(save_as="context-menu-failure.png")
                raise


if __name__ == "__main__":
    run_tests()
