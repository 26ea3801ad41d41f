"""The main window of the real binary: size, title, content, close and --minimized."""

import time
import unittest
from pathlib import Path

from service_probe import probe_binary
from session import Session, _descendants, run_tests, wait_until

TITLE = "Horvant"


def web_process_environment(app_pid: int) -> dict[str, str]:
    for pid in _descendants(app_pid):
        try:
            if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"):
                raw = Path(f"/proc/{pid}/environ").read_bytes()
                return dict(e.split("=", 1) for e in raw.decode().split("\0") if "=" in e)
        except OSError:
            continue
    raise AssertionError("no web process under the program")


def window_region_colours(s: Session, wid: int) -> set:
    info = s.window_info(wid)
    shot = s.screenshot()
    return shot.colours(info.x, info.y, info.width, info.height)


class MainWindow(unittest.TestCase):
    def test_plain_start_shows_the_document_in_a_fixed_window(self):
        with Session() as s:
            app = s.start_app()
            wid = s.wait_for_window(TITLE, pid=app.pid)
            info = s.window_info(wid)
            self.assertEqual((info.width, info.height), (380, 560))
            self.assertTrue(info.mapped)
            # Centred on the work area when first shown (up to the frame around it).
            dx, dy = s.off_centre(wid)
            self.assertLessEqual(max(dx, dy), 1, (info, s.frame_extents(wid), s.work_area()))
            hints = s.window_property(wid, "WM_NORMAL_HINTS")
            self.assertIn("minimum size: 380 by 560", hints)
            self.assertIn("maximum size: 380 by 560", hints)
            state = s.window_property(wid, "_NET_WM_STATE")
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
            self.assertIn("_NET_WM_STATE_SKIP_PAGER", state)
            self.assertIn("Icon (32 x 32)", s.window_property(wid, "_NET_WM_ICON")[:200])
            # The rendered document: more than one colour inside the window.
            wait_until(lambda: len(window_region_colours(s, wid)) > 1, what="the rendered document")
            s.screenshot(save_as="plain-start.png")
            # The script engine's timed full collections are kept from giving up.
            self.assertEqual(web_process_environment(app.pid).get(
                "JSC_customFullGCCallbackBailThreshold"), "1.0")
            self.assertTrue(app.running(), app.stderr())

    def test_the_web_view_settings_hold_on_a_display(self):
        # The unit test of the view's settings needs a display; run it on the session's.
        with Session() as s:
            proc = s.spawn([str(probe_binary()), "--gtest_filter=ViewSettings.*"], name="settings")
            self.assertEqual(proc.wait(60), 0, proc.stdout() + proc.stderr())
            self.assertIn("[  PASSED  ]", proc.stdout())
            self.assertNotIn("SKIPPED", proc.stdout())

    def test_a_close_request_hides_the_window_and_the_process_stays(self):
        with Session() as s:
            app = s.start_app()
            wid = s.wait_for_window(TITLE, pid=app.pid)
            wait_until(lambda: len(window_region_colours(s, wid)) > 1, what="the rendered document")

            s.hide_by_close(wid)
            self.assertTrue(app.running())
            # Still there to be brought back: the same window, mapped again.
            second = s.run_app()
            self.assertEqual(second.proc.returncode, 0, second.stderr())
            self.assertEqual(s.wait_for_window(TITLE, pid=app.pid), wid)
            self.assertTrue(app.running())

    def test_without_a_display_the_start_says_so_and_ends_with_code_1(self):
        with Session() as s:
            app = s.run_app(env={"DISPLAY": ""}, timeout=60)
            self.assertEqual(app.proc.returncode, 1, app.stderr())
            self.assertIn("cannot open the display", app.stderr())

    def test_minimized_start_maps_no_window(self):
        with Session() as s:
            app = s.start_app("--minimized")
            # Nothing may appear while the process runs; watch it for a while.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                self.assertTrue(app.running(), app.stderr())
                self.assertEqual(s.find_windows(TITLE, only_visible=True), [])
                time.sleep(0.25)
            # A second start brings it forward, centred on its first showing.
            self.assertEqual(s.run_app("--minimized").proc.returncode, 0)
            wid = s.wait_for_window(TITLE, pid=app.pid)
            info = s.window_info(wid)
            self.assertEqual((info.width, info.height), (380, 560))
            dx, dy = s.off_centre(wid)
            self.assertLessEqual(max(dx, dy), 1, (info, s.frame_extents(wid), s.work_area()))

    def test_arguments_like_minimized_still_show_the_window(self):
        for arg in ("--Minimized", "--minimized=1", "-minimized"):
            with self.subTest(arg=arg), Session() as s:
                app = s.start_app(arg)
                s.wait_for_window(TITLE, pid=app.pid)


if __name__ == "__main__":
    run_tests()
