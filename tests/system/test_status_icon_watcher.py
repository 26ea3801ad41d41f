"""The status icon finds a panel that starts late or restarts, and the program
runs on without one."""

import time
import unittest

from session import Session, run_tests, wait_until
from sni_watcher import WATCHER, connect, start_watcher, wait_for_item

TITLE = "Horvant"


class Watcher(unittest.TestCase):
    def test_a_watcher_that_starts_late_or_restarts_still_gets_the_item(self):
        with Session() as s:
            app = s.start_app()
            s.wait_for_window(TITLE, pid=app.pid)
            bus = connect(s)
            self.assertFalse(bus.name_has_owner(WATCHER))
            # Without a panel the program carries on.
            time.sleep(3)
            self.assertTrue(app.running(), app.stderr())

            first = start_watcher(s, name="watcher-1")
            item = wait_for_item(s, first)
            self.assertEqual(item.properties()["ToolTip"][2], "Horvant – nicht verbunden")
            self.assertEqual(len(item.layout()), 7)

            first.stop(s)
            wait_until(lambda: not bus.name_has_owner(WATCHER), what="the watcher to go")
            second = start_watcher(s, name="watcher-2")
            again = wait_for_item(s, second)
            self.assertEqual(again.service, item.service)
            self.assertEqual(again.properties()["IconPixmap"][0][:2], (44, 44))
            # One registration for each appearance of a watcher.
            time.sleep(1)
            self.assertEqual(len(second.registrations()), 1)
            self.assertTrue(app.running(), app.stderr())

    def test_the_watcher_forgets_the_item_when_the_program_quits(self):
        with Session() as s:
            watcher = start_watcher(s)
            app = s.start_app("--minimized")
            item = wait_for_item(s, watcher)
            bus = connect(s)
            self.assertTrue(bus.name_has_owner(item.service))
            item.click(item.menu_id("Beenden"))
            self.assertEqual(app.wait(60), 0, app.stderr())
            wait_until(lambda: not bus.name_has_owner(item.service), what="the item's name to go")


if __name__ == "__main__":
    run_tests()
