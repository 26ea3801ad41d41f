"""The main window of the real binary under a real window manager (openbox):
what the window manager offers for it, where it first stands, always on top,
a minimised window brought back by the status icon, closing, and the desktop's
keys Ctrl+W and Ctrl+Q, the latter also while a select's open list holds the keyboard."""

import unittest
from pathlib import Path

from e2e_env import DEV_URL, Desktop, click_at, connected, focus, wait_screen
from session import Session, run_tests, wait_until
from sni_watcher import start_watcher, wait_for_item
from test_e2e_form_fields import mapped_children

TITLE = "Horvant"
PROJECT_CHOICE = (190, 310)  # the clock screen's "Projekt" select, read off a screenshot
# _MOTIF_WM_HINTS bits
MWM_FUNC_RESIZE, MWM_FUNC_MAXIMIZE = 1 << 1, 1 << 4
MWM_DECOR_RESIZEH, MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 1 << 2, 1 << 5, 1 << 6


def state(s: Session, wid: int) -> str:
    return s.window_property(wid, "_NET_WM_STATE")


def active_window(s: Session) -> int | None:
    values = s.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False).stdout.split()
    try:
        return int(values[-1], 16)
    except (IndexError, ValueError):
        return None


class WindowManager(unittest.TestCase):
    def test_neither_maximize_nor_resize_is_offered_and_a_maximize_request_changes_nothing(self):
        with Session() as s:
            app = s.start_app()
            wid = s.wait_for_window(TITLE, pid=app.pid)
            wait_until(lambda: s.frame_extents(wid) != (0, 0, 0, 0), what="the frame")
            actions = s.window_property(wid, "_NET_WM_ALLOWED_ACTIONS")
            for offered in ("_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MOVE"):
                self.assertIn(offered, actions)
            for refused in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                            "_NET_WM_ACTION_RESIZE"):
                self.assertNotIn(refused, actions)
            # What window managers that draw their buttons from the Motif hints read: the
            # functions and decorations offer neither maximising nor resizing.
            hints = s.window_property(wid, "_MOTIF_WM_HINTS").split("=", 1)[1]
            flags, functions, decorations = [int(v, 16) for v in hints.split(",")[:3]]
            self.assertEqual(flags & 3, 3)
            self.assertEqual(functions & (MWM_FUNC_RESIZE | MWM_FUNC_MAXIMIZE), 0)
            self.assertEqual(decorations & (MWM_DECOR_RESIZEH | MWM_DECOR_MAXIMIZE), 0)
            self.assertNotEqual(decorations & MWM_DECOR_MINIMIZE, 0)

            before = s.window_info(wid)
            def maximize_then_below():
                s.request_state(wid, 1, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
                s.request_state(wid, 1, "_NET_WM_STATE_BELOW")
            # The window manager handles requests in order: once the second one
            # shows, the maximize request has been dealt with.
            s.ask_until(maximize_then_below,
                        lambda: "_NET_WM_STATE_BELOW" in state(s, wid),
                        "the request after the maximize request")
            self.assertNotIn("MAXIMIZED", state(s, wid))
            after = s.window_info(wid)
            self.assertEqual((after.x, after.y, after.width, after.height),
                             (before.x, before.y, before.width, before.height))
            self.assertTrue(app.running(), app.stderr())

    def test_the_first_show_stands_centred_on_the_work_area(self):
        for args in ((), ("--minimized",)):
            with self.subTest(args=args), Session() as s:
                app = s.start_app(*args)
                if args:
                    # A second start shows the hidden window, once the first listens.
                    sock = Path(s.env["XDG_RUNTIME_DIR"]) / "app.horvant.desktop.sock"
                    wait_until(sock.exists, what="the first instance's socket")
                    s.run_app()
                wid = s.wait_for_window(TITLE, pid=app.pid)
                wait_until(lambda: s.frame_extents(wid) != (0, 0, 0, 0), what="the frame")
                info = s.window_info(wid)
                dx, dy = s.off_centre(wid)
                self.assertLessEqual(max(dx, dy), 1, (info, s.frame_extents(wid), s.work_area()))

    def test_a_left_click_on_the_icon_restores_and_focuses_a_minimised_window(self):
        with Session() as s:
            watcher = start_watcher(s)
            app = s.start_app()
            item = wait_for_item(s, watcher)
            wid = s.wait_for_window(TITLE, pid=app.pid)
            wait_until(lambda: active_window(s) == wid, what="the window to be active")

            s.ask_until(lambda: s.minimize(wid), lambda: "_NET_WM_STATE_HIDDEN" in state(s, wid),
                        "the minimised window")
            wait_until(lambda: not s.window_info(wid).mapped, what="the window to be unmapped")

            item.activate()
            wait_until(lambda: s.window_info(wid).mapped and
                       "_NET_WM_STATE_HIDDEN" not in state(s, wid), what="the window restored")
            wait_until(lambda: active_window(s) == wid, what="the restored window to be active")
            self.assertTrue(app.running(), app.stderr())

    def test_net_close_window_hides_the_window_and_the_process_stays(self):
        with Session() as s:
            app = s.start_app()
            wid = s.wait_for_window(TITLE, pid=app.pid)
            wait_until(lambda: s.frame_extents(wid) != (0, 0, 0, 0), what="the frame")
            s.hide_by_close(wid)
            self.assertTrue(app.running(), app.stderr())
            self.assertIn(wid, s.find_windows(TITLE, pid=app.pid))  # hidden, not destroyed
            # Brought back by a second start: the same window, framed again.
            self.assertEqual(s.run_app().proc.returncode, 0)
            self.assertEqual(s.wait_for_window(TITLE, pid=app.pid), wid)

    def test_ctrl_w_hides_as_closing_does_and_ctrl_q_quits_as_beenden_does(self):
        with Session() as s:
            app = s.start_app()
            wid = s.wait_for_window(TITLE, pid=app.pid)
            wait_until(lambda: s.frame_extents(wid) != (0, 0, 0, 0), what="the frame")
            # Into the connect screen's text field, whose own keys must not win.
            click(s, wid, 190, 354)
            for name, gone in (("ctrl+w", lambda: not s.window_info(wid).mapped),
                               ("ctrl+q", lambda: not app.running())):
                s.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
                wait_until(lambda: active_window(s) == wid, what="the window to be active")
                s.ask_until(lambda: s.run(["xdotool", "key", name]), gone, f"{name}'s effect")
                if name == "ctrl+w":
                    self.assertTrue(app.running(), app.stderr())
                    self.assertIn(wid, s.find_windows(TITLE, pid=app.pid))  # hidden, not gone
                    self.assertEqual(s.run_app().proc.returncode, 0)  # a second start shows it
                    self.assertEqual(s.wait_for_window(TITLE, pid=app.pid), wid)
            self.assertEqual(app.wait(), 0)

    def test_ctrl_q_quits_as_beenden_does_while_the_project_list_is_open(self):
        # The list is a pop-up window of WebKit's own that grabs the keyboard, so the key
        # never reaches the main window.
        with Desktop() as d:
            app, _icon = connected(d)
            wid = d.window(app)
            try:
                wait_screen(d.s, wid, "tabs")
                stored = d.wait_store(lambda data: data.get("baseUrl") == DEV_URL and data.get("clock"),
                                      what="the connection and the clock stored")
                focus(d.s, wid)
                before = mapped_children(d.s)
                click_at(d.s, wid, *PROJECT_CHOICE)
                wait_until(lambda: mapped_children(d.s) - before, what="the open project list")
                d.s.run(["xdotool", "key", "ctrl+q"])
                wait_until(lambda: not app.running(), what="the program to end on Ctrl+Q")
                self.assertEqual(app.wait(), 0, app.stderr())
            except BaseException:
                d.s.screenshot(save_as="quit-key-list-failure.png")
                raise
            # Ended as "Beenden" ends it: the store written out and whole.
            after = d.store()
            for key in ("baseUrl", "employee", "organization", "projects", "queue", "settings"):
                self.assertEqual(after[key], stored[key], key)
            self.assertEqual(after["clock"]["status"], "out")


def click(s: Session, wid: int, x: int, y: int) -> None:
    s.run(["xdotool", "mousemove", "--window", str(wid), "--sync", str(x), str(y)])
    s.run(["xdotool", "click", "1"])


if __name__ == "__main__":
    run_tests()
