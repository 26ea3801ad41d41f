"""The web view's process killed under a running program: the document is loaded again,
boots from the store as at start, and the status menu punches again."""

import os
import signal
import sys
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))
from e2e_env import TOOLTIP_IN, TOOLTIP_OUT, Desktop, connected, queued  # noqa: E402
from session import run_tests, wait_until  # noqa: E402


def web_processes(root: int) -> list[int]:
    """The WebKit web processes among the descendants of `root`."""
    children: dict[int, list[int]] = {}
    names: dict[int, str] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        name, rest = stat.split("(", 1)[1].rsplit(")", 1)
        if rest.split()[0] == "Z":
            continue  # ended, not yet reaped
        children.setdefault(int(rest.split()[1]), []).append(int(entry))
        names[int(entry)] = name
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            todo.append(child)
            if names[child].startswith("WebKitWebProces"):  # the kernel keeps 15 characters
                found.append(child)
    return found


class WebProcessEnds(unittest.TestCase):
    def test_the_document_comes_back_and_the_menu_punches(self):
        with Desktop() as d:
            app, icon = connected(d)
            for label, tooltip, punches in (("Einstempeln", TOOLTIP_IN, 1),
                                            ("Ausstempeln", TOOLTIP_OUT, 2)):
                before = wait_until(lambda: web_processes(app.pid), what="the web process")
                self.assertEqual(len(before), 1, before)
                d.dev.clear_requests()
                os.kill(before[0], signal.SIGKILL)
                # The new page's boot asks the server for the status of the stored connection.
                wait_until(lambda: d.dev.requests("/status"), timeout=120,
                           what="the reloaded document's first request")
                after = web_processes(app.pid)
                self.assertEqual(len(after), 1, after)
                self.assertNotEqual(after, before)
                self.assertIn("loading the document again", app.stderr())

                d.click(icon, label)
                wait_until(lambda: len(d.dev.punches()) == punches, timeout=120,
                           what=f"punch {punches} on the server")
                d.wait_tooltip(icon, tooltip)
                self.assertEqual(queued(d), [])
                # The link the program started with was taken by the first page: not again.
                self.assertEqual(d.dev.requests("/connect"), [])
            self.assertEqual([p["type"] for p in d.dev.punches()], ["clock_in", "clock_out"])
            self.assertTrue(app.running())


if __name__ == "__main__":
    run_tests()
