"""The web view's process killed under a running program: the document is loaded again,
boots from the store as at start, and the status menu punches again. While no page
listens the status menu and tooltip say that the app cannot punch now; a link handed
over meanwhile reaches the next page."""

import os
import signal
import sys
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))
from e2e_env import TOOLTIP_IN, TOOLTIP_OUT, Desktop, connected, focus, keys, queued  # noqa: E402

TOOLTIP_CANNOT_PUNCH = "Horvant – Stempeln gerade nicht möglich"
CLOCK_ITEMS_OFF = {"Einstempeln": False, "Ausstempeln": False, "Pause beginnen": False}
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
                # A request of the page killed may still reach the server: the new process first.
                after = wait_until(lambda: [p for p in web_processes(app.pid) if p not in before],
                                   timeout=120, what="the next web process")
                self.assertEqual(len(after), 1, after)
                # The new page's boot asks the server for the status of the stored connection.
                wait_until(lambda: d.dev.requests("/status"), timeout=120,
                           what="the reloaded document's first request")
                self.assertIn("loading the document again", app.stderr())

                # The new page has reported its state: the menu offers the punch again.
                d.wait_menu(icon, {label: True})
                d.click(icon, label)
                wait_until(lambda: len(d.dev.punches()) == punches, timeout=120,
                           what=f"punch {punches} on the server")
                d.wait_tooltip(icon, tooltip)
                # The punch is shown once the file holds it; its verdict then empties the queue.
                wait_until(lambda: queued(d) == [], what="the verdict to leave the file's queue")
                # The link the program started with was taken by the first page: not again.
                self.assertEqual(d.dev.requests("/connect"), [])
            self.assertEqual([p["type"] for p in d.dev.punches()], ["clock_in", "clock_out"])
            self.assertTrue(app.running())

    def test_while_no_page_listens_the_menu_says_so_and_a_link_waits_for_the_next_page(self):
        with Desktop() as d:
            app, icon = connected(d)
            d.wait_menu(icon, {"Einstempeln": True})
            ended: list[int] = []

            def end_the_next_page() -> None:
                # Once the page is up: its boot asks the server for the status.
                wait_until(lambda: d.dev.requests("/status"), timeout=120,
                           what=f"the page's first request; {app.stderr()}")
                page = wait_until(lambda: [p for p in web_processes(app.pid) if p not in ended],
                                  what="the next web process")
                ended.extend(page)
                d.dev.clear_requests()
                os.kill(page[0], signal.SIGKILL)

            # Each end soon after the last load waits longer for the next (0, 1, 2, 4, 8 s).
            for _ in range(5):
                end_the_next_page()
            d.wait_tooltip(icon, TOOLTIP_CANNOT_PUNCH)
            d.wait_menu(icon, CLOCK_ITEMS_OFF)
            # A link handed over now, before the next page is there, reaches that page.
            d.dev.clear_requests()
            link = d.dev.new_link()
            self.assertEqual(d.s.run_app(link).proc.returncode, 0)
            token = link.split("token=", 1)[1].split("&", 1)[0]
            wait_until(lambda: any(token in (r["body"] or "") for r in d.dev.requests("/connect")),
                       timeout=120, what="the handed-over link used by the next page")

            # One end more in a row: the program loads the document no more and says so.
            end_the_next_page()
            wait_until(lambda: "is not loaded again" in app.stderr(), what="the program to give up")
            d.wait_tooltip(icon, TOOLTIP_CANNOT_PUNCH)
            d.wait_menu(icon, CLOCK_ITEMS_OFF)
            self.assertEqual(web_processes(app.pid), [])
            self.assertTrue(app.running())

            # The window says so in its own widgets (not a blank page), with "Erneut
            # versuchen" focused: Return loads the document again, and it punches.
            wid = d.window(app)
            shot = d.s.screenshot(window=wid)
            self.assertGreater(len(shot.colours()), 8, "the window shows nothing")
            focus(d.s, wid)
            keys(d.s, "Return")
            wait_until(lambda: web_processes(app.pid), what="a web process after the retry")
            d.wait_menu(icon, {"Einstempeln": True})
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)


if __name__ == "__main__":
    run_tests()
