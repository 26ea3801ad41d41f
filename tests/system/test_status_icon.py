"""The status icon of the real binary as a panel sees it: its item, menu and clicks."""

import contextlib
import struct
import time
import unittest
import zlib
from pathlib import Path

from session import REPO, Session, run_tests, wait_until
from sni_watcher import start_watcher, wait_for_item

TITLE = "Horvant"
PICTURES = REPO / "data" / "tray"


def png_alpha(path: Path) -> bytes:
    """The alpha channel of an 8-bit RGBA PNG, row by row."""
    data = path.read_bytes()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, prev, alpha = zlib.decompress(idat), width * 4, bytearray(width * 4), bytearray()
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        alpha += line[3::4]
        prev = line
    return bytes(alpha)


def focused_window(s: Session) -> int | None:
    result = s.run(["xdotool", "getwindowfocus"], check=False)
    return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else None


@contextlib.contextmanager
def other_window(s: Session):
    """Another client's mapped window holding the input focus."""
    from Xlib import X, display as xdisplay
    d = xdisplay.Display(s.display)
    try:
        screen = d.screen()
        window = screen.root.create_window(10, 10, 200, 100, 0, screen.root_depth,
                                           X.InputOutput, X.CopyFromParent)
        window.map()
        d.sync()
        wait_until(lambda: window.get_attributes().map_state == X.IsViewable, what="the other window")
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        yield window.id
    finally:
        d.close()


class StatusIcon(unittest.TestCase):
    def test_right_after_start_the_panel_finds_item_picture_tooltip_and_menu(self):
        with Session() as s:
            watcher = start_watcher(s)
            app = s.start_app("--minimized")
            item = wait_for_item(s, watcher)
            reg = watcher.registrations()[0]
            self.assertRegex(reg["service"], rf"^org\.kde\.StatusNotifierItem-{app.pid}-\d+$")

            props = item.properties()
            self.assertEqual(props["ToolTip"], ("", [], "Horvant – nicht verbunden", ""))
            self.assertIs(props["ItemIsMenu"], False)
            self.assertEqual(props["Status"], "Active")
            self.assertEqual(props["Category"], "ApplicationStatus")
            self.assertTrue(props["Id"])
            self.assertTrue(props["Menu"].startswith("/"))
            self.assertNotEqual(props["Menu"], "/")
            # One 44x44 ARGB32 pixmap: the idle clock's mask, drawn dark on the
            # default (light) theme.
            self.assertEqual(len(props["IconPixmap"]), 1)
            width, height, argb = props["IconPixmap"][0]
            self.assertEqual((width, height, len(argb)), (44, 44, 44 * 44 * 4))
            self.assertEqual(argb[0::4], png_alpha(PICTURES / "tray-idle.png"))
            colours = {argb[i + 1:i + 4] for i in range(0, len(argb), 4) if argb[i] > 0}
            self.assertEqual(colours, {b"\x00\x00\x00"})
            # The same picture as a symbolic icon in the item's theme path.
            self.assertEqual(props["IconName"], "horvant-tray-idle-symbolic")
            self.assertTrue((Path(props["IconThemePath"]) / "horvant-tray-idle-symbolic.svg").is_file(),
                            props["IconThemePath"])

            layout = item.layout()
            shown = [(e.get("type", "standard"), e.get("label"), e.get("enabled", True),
                      e.get("shortcut")) for e in layout]
            self.assertEqual(shown, [
                ("standard", "Einstempeln", False, None),
                ("standard", "Ausstempeln", False, None),
                ("standard", "Pause beginnen", False, None),
                ("separator", None, True, None),
                ("standard", "Horvant öffnen", True, None),
                ("separator", None, True, None),
                ("standard", "Beenden", True, [["Control", "q"]]),
            ])
            for entry in layout:
                self.assertNotIn("toggle-type", entry)
                self.assertNotIn("icon-data", entry)
                self.assertNotIn("children-display", entry)
            self.assertTrue(app.running(), app.stderr())

    def test_activate_shows_a_hidden_window_and_hides_a_visible_focused_one(self):
        with Session() as s:
            watcher = start_watcher(s)
            app = s.start_app("--minimized")
            item = wait_for_item(s, watcher)
            self.assertEqual(s.find_windows(TITLE, pid=app.pid, only_visible=True), [])

            item.activate()
            wid = s.wait_for_window(TITLE, pid=app.pid)
            wait_until(lambda: focused_window(s) == wid, what="the window to have the focus")

            item.activate()
            wait_until(lambda: not s.window_info(wid).mapped, what="the window to be hidden")

            item.activate()
            wait_until(lambda: s.window_info(wid).mapped, what="the window to come back")
            wait_until(lambda: focused_window(s) == wid, what="the focus to come back")

            # Visible but another window has the focus: it comes forward, not away.
            with other_window(s) as other:
                wait_until(lambda: focused_window(s) == other, what="the other window's focus")
                item.activate()
                wait_until(lambda: focused_window(s) == wid, what="the focus back from the other")
                self.assertTrue(s.window_info(wid).mapped)

            # A right click or a middle click leaves the window alone.
            item.context_menu()
            item.secondary_activate()
            time.sleep(1)
            self.assertTrue(s.window_info(wid).mapped)
            self.assertTrue(app.running(), app.stderr())

    def test_menu_clicks_open_the_window_and_quit_with_code_zero(self):
        with Session() as s:
            watcher = start_watcher(s)
            app = s.start_app("--minimized")
            item = wait_for_item(s, watcher)

            # Greyed-out items are no choice: nothing shows, nothing ends.
            for label in ("Einstempeln", "Ausstempeln", "Pause beginnen"):
                item.click(item.menu_id(label))
            time.sleep(1)
            self.assertEqual(s.find_windows(TITLE, pid=app.pid, only_visible=True), [])
            self.assertTrue(app.running(), app.stderr())

            item.click(item.menu_id("Horvant öffnen"))
            s.wait_for_window(TITLE, pid=app.pid)

            item.click(item.menu_id("Beenden"))
            self.assertEqual(app.wait(60), 0, app.stderr())
            self.assertEqual(app.stderr(), "")


if __name__ == "__main__":
    run_tests()
