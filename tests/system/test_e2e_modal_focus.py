"""The entry editor's sheet and the replace question keep the keyboard and the pointer in
the real program's window: Tab and Shift+Tab typed as a user types them (the web view
names Shift+Tab differently from other engines) go round inside the open layer, each step
showing the focus ring, and a click on what the layer covers reaches nothing behind it."""

import json
import unittest
from urllib.parse import parse_qs, quote, urlsplit

from e2e_env import DEV_PORT, Desktop, click_at, focus, keys
from service_probe import probe_binary
from session import run_tests, wait_until

SCRIPT = __file__.replace("test_e2e_modal_focus.py", "page_modal_focus.js")


def signalled(d: Desktop, name: str) -> dict[str, str]:
    """The query of the page's signal `name`, once it has arrived at the dev server."""
    found = wait_until(lambda: d.dev.requests(f"/probe/{name}"), timeout=120, what=f"the page's {name}")
    return {k: v[0] for k, v in parse_qs(urlsplit(found[0]["path"]).query).items()}


def point(text: str) -> tuple[int, int]:
    x, y = text.split(",")
    return int(x), int(y)


class ModalFocus(unittest.TestCase):
    def assert_stays_inside(self, steps: list[dict], what: str) -> None:
        self.assertTrue(any(s["shift"] for s in steps) and any(not s["shift"] for s in steps),
                        f"{what}: both directions were typed: {steps}")
        outside = [s for s in steps if not s["inside"]]
        self.assertEqual(outside, [], f"{what}: the focus left the layer")
        backwards = [s["active"] for s in steps if s["shift"]]
        self.assertGreater(len(set(backwards)), 1, f"{what}: Shift+Tab moves between controls: {backwards}")
        # Wherever the code moves it, focus that a key moved shows the ring.
        unringed = [s for s in steps if not s["ring"]]
        self.assertEqual(unringed, [], f"{what}: the keyboard's focus drew no ring")

    def test_sheet_and_question_keep_keys_and_pointer(self):
        with Desktop() as d:
            link = d.dev.new_link()
            probe = d.s.spawn([str(probe_binary())], name="page-probe",
                              env={"HORVANT_PAGE_PROBE": SCRIPT, "HORVANT_PAGE_PROBE_ARGS": json.dumps([link])})
            try:
                ready = signalled(d, "sheet-ready")
                d.s.run_app()  # a second start shows the window
                wid = d.s.wait_for_window("Horvant", pid=probe.pid)
                focus(d.s, wid)
                # More presses than the sheet has controls, both ways round.
                keys(d.s, *["shift+Tab"] * 14, *["Tab"] * 14)
                click_at(d.s, wid, *point(ready["woche"]))
                click_at(d.s, wid, *point(ready["backdrop"]))

                # A link for another address of the same server asks before it replaces.
                token = d.dev.control("POST", "/tokens", {})["token"]
                other = f"horvant://connect?token={token}&url={quote(f'http://localhost:{DEV_PORT}', safe='')}"
                d.s.run_app(other)
                ready = signalled(d, "question-ready")
                focus(d.s, wid)
                keys(d.s, *["shift+Tab"] * 5, *["Tab"] * 5)
                click_at(d.s, wid, *point(ready["woche"]))
                keys(d.s, "Escape")

                self.assertEqual(probe.wait(120), 0, probe.stderr())
                lines = [line for line in probe.stdout().splitlines() if line.startswith("{")]
                self.assertTrue(lines, probe.stdout() + probe.stderr())
                out = json.loads(lines[-1])
                self.assertNotIn("probe_error", out)
            except BaseException:
                d.s.screenshot(save_as="modal-focus-failure.png")
                print(probe.stdout()[-2000:], probe.stderr()[-2000:], [r["path"] for r in d.dev.requests()])
                raise
            self.assert_stays_inside(out["sheet"], "the editor's sheet")
            self.assertTrue(out["dayViewAfterClick"], "the clicks on the sheet did not reach \"Woche\"")
            self.assert_stays_inside(out["question"], "the replace question")
            self.assertTrue(out["dayViewAfterQuestion"], "the click on the question did not reach \"Woche\"")
            self.assertEqual(out["tabAfterQuestion"], out["tabBeforeQuestion"], "the question kept the tab")


if __name__ == "__main__":
    run_tests()
