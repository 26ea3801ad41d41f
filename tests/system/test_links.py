"""Connection links: those present at start and those a later launch hands over."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from service_probe import probe_binary  # noqa: E402
from session import Session, run_tests, wait_until  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(__file__), "page_links.js")
AT_START = "horvant://connect?token=first&url=http%3A%2F%2F127.0.0.1%3A3999"


class LinksTest(unittest.TestCase):
    def test_links_at_start_and_later_links(self):
        with Session() as s:
            page = s.spawn([str(probe_binary())], name="page-probe",
                           env={"HORVANT_PAGE_PROBE": SCRIPT,
                                "HORVANT_PAGE_PROBE_ARGS": json.dumps(["--x", AT_START, "mailto:a@b"])})
            marker = s.tmp / "home" / ".local" / "share" / "app.horvant.desktop" / "probe.json"
            wait_until(marker.exists, timeout=120, what="the page to listen")

            # Later launches hand their arguments over and end at once.
            second = s.run_app("horvant://connect?url=&token=a+b", "horvant://elsewhere?token=x")
            self.assertEqual(second.proc.returncode, 0)
            no_link = s.run_app("--minimized")
            self.assertEqual(no_link.proc.returncode, 0)
            third = s.run_app("HORVANT://connect?token=t%C3%BC&url=http%3A%2F%2Fa&token=last&url=http%3A%2F%2Fb")
            self.assertEqual(third.proc.returncode, 0)

            self.assertEqual(page.wait(120), 0, page.stderr())
            lines = [line for line in page.stdout().splitlines() if line.startswith("{")]
            out = json.loads(lines[-1])
            self.assertEqual(out["current"], [AT_START])
            self.assertEqual(out["events"], [{"token": "a b", "url": ""}, {"token": "t\u00fc", "url": "http://a"}])


if __name__ == "__main__":
    run_tests()
