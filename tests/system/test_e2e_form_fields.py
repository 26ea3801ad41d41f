"""Form fields as the real program's window shows them: the open project list, which the web
view draws itself, stays inside the window with a 10 kB project name; and "Speichern" typed
without a reason brings the reason field and its message into view together, above the
sheet's footer."""

import json
import re
import unittest
from urllib.parse import parse_qs, urlsplit

from e2e_env import Desktop, click_at, focus, keys
from service_probe import probe_binary
from session import Session, run_tests, wait_until

SCRIPT = __file__.replace("test_e2e_form_fields.py", "page_form_fields.js")
WIDE_NAME = "Projekt" + "x" * 10_240
PROJECTS = [
    {"id": "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f01", "name": WIDE_NAME, "code": "KP-12"},
    {"id": "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f02", "name": "Interne Verwaltung", "code": None},
]


def signalled(d: Desktop, name: str) -> dict[str, str]:
    found = wait_until(lambda: d.dev.requests(f"/probe/{name}"), timeout=120, what=f"the page's {name}")
    return {k: v[0] for k, v in parse_qs(urlsplit(found[0]["path"]).query).items()}


def mapped_children(s: Session) -> set[int]:
    """The root's mapped child windows: managed frames and the override-redirect popups."""
    tree = s.run(["xwininfo", "-root", "-children"]).stdout
    shown = set()
    for wid in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
        info = s.window_info(int(wid, 16))
        if info and info.mapped:
            shown.add(int(wid, 16))
    return shown


class FormFields(unittest.TestCase):
    def test_open_list_and_failing_field(self):
        with Desktop() as d:
            d.dev.fault(kind="respond", path="/projects", method="GET", status=200, body={"projects": PROJECTS})
            probe = d.s.spawn([str(probe_binary())], name="page-probe",
                              env={"HORVANT_PAGE_PROBE": SCRIPT,
                                   "HORVANT_PAGE_PROBE_ARGS": json.dumps([d.dev.new_link()])})
            try:
                choice = signalled(d, "choice")
                d.s.run_app()  # a second start shows the window
                wid = d.s.wait_for_window("Horvant", pid=probe.pid)
                window = d.s.window_info(wid)
                focus(d.s, wid)
                before = mapped_children(d.s)
                x, y = (int(v) for v in choice["at"].split(","))
                click_at(d.s, wid, x, y)
                popups = wait_until(lambda: mapped_children(d.s) - before, what="the open project list")
                widths = {hex(p): d.s.window_info(p).width for p in popups}
                keys(d.s, "Escape")
                wait_until(lambda: not (mapped_children(d.s) & popups), what="the list to close")
                keys(d.s, "ctrl")

                signalled(d, "editor")
                focus(d.s, wid)
                keys(d.s, "shift+Tab", "Return")
                self.assertEqual(probe.wait(120), 0, probe.stderr())
                lines = [line for line in probe.stdout().splitlines() if line.startswith("{")]
                self.assertTrue(lines, probe.stdout() + probe.stderr())
                out = json.loads(lines[-1])
            except BaseException:
                d.s.screenshot(save_as="form-fields-failure.png")
                print(probe.stdout()[-2000:], probe.stderr()[-2000:])
                raise
            self.assertTrue(all(w <= window.width for w in widths.values()),
                            f"the open list is wider than the {window.width} px window: {widths}")
            self.assertNotIn("probe_error", out)
            self.assertTrue(out["overflows"], "the sheet's body scrolls, so that a field can lie under its footer")
            self.assertEqual(out["message"], "Bitte eine Begründung angeben (mindestens 3 Zeichen).")


if __name__ == "__main__":
    run_tests()
