"""The real program's window as the web view draws it: the project choice in the theme's
colour (the web view's own look of a select ignores it), in the dark and in the light
theme; and no tooltip stays once its button is gone under a pointer that did not move."""

import json
import re
import unittest
from urllib.parse import parse_qs, urlsplit

from e2e_env import Desktop, keys
from service_probe import probe_binary
from session import Session, run_tests, wait_until

SCRIPT = __file__.replace("test_e2e_window_look.py", "page_window_look.js")
INSET = {"dark": (0x0C, 0x0C, 0x0F), "light": (0xFA, 0xFA, 0xF8)}


def signalled(d: Desktop, name: str) -> tuple[int, int] | None:
    found = wait_until(lambda: d.dev.requests(f"/probe/{name}"), timeout=120, what=f"the page's {name}")
    at = parse_qs(urlsplit(found[0]["path"]).query).get("at")
    return tuple(int(v) for v in at[0].split(",")) if at else None


def shown_tooltips(s: Session) -> list[str]:
    """Mapped windows of the tooltip type on the screen."""
    tree = s.run(["xwininfo", "-root", "-children"]).stdout
    found = []
    for wid in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
        if "_NET_WM_WINDOW_TYPE_TOOLTIP" in s.window_property(int(wid, 16), "_NET_WM_WINDOW_TYPE"):
            info = s.window_info(int(wid, 16))
            if info and info.mapped:
                found.append(wid)
    return found


class WindowLook(unittest.TestCase):
    def test_select_colours_and_tooltips(self):
        with Desktop() as d:
            probe = d.s.spawn([str(probe_binary())], name="page-probe",
                              env={"HORVANT_PAGE_PROBE": SCRIPT,
                                   "HORVANT_PAGE_PROBE_ARGS": json.dumps([d.dev.new_link()])})
            try:
                wait_until(lambda: d.dev.requests("/probe/dark"), timeout=120, what="the page")
                d.s.run_app()  # a second start shows the window
                wid = d.s.wait_for_window("Horvant", pid=probe.pid)
                for theme in ("dark", "light"):
                    x, y = signalled(d, theme)
                    colour = d.s.screenshot(window=wid).pixel(x, y)
                    self.assertTrue(all(abs(a - b) <= 3 for a, b in zip(colour, INSET[theme])),
                                    f"the project choice in the {theme} theme is {colour}, not {INSET[theme]}")
                    keys(d.s, "ctrl")

                x, y = signalled(d, "hover")
                d.s.run(["xdotool", "mousemove", "--window", str(wid), "--sync", str(x), str(y)])
                signalled(d, "hovered")
                keys(d.s, "ctrl")
                signalled(d, "gone")
                self.assertEqual(shown_tooltips(d.s), [], "a tooltip stayed after its button went")
                keys(d.s, "ctrl")
                self.assertEqual(probe.wait(120), 0, probe.stderr())
            except BaseException:
                d.s.screenshot(save_as="window-look-failure.png")
                print(probe.stdout()[-2000:], probe.stderr()[-1000:])
                raise


if __name__ == "__main__":
    run_tests()
