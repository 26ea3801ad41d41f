"""The bridge's checks and the content security policy in the real window."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from service_probe import probe_binary  # noqa: E402
from session import Session, run_tests  # noqa: E402

CHECKS = os.path.join(os.path.dirname(__file__), "page_checks.js")


class BridgeInWindowTest(unittest.TestCase):
    def test_refused_calls_fail_and_inline_script_is_blocked(self):
        with Session(keyring=True) as s:
            proc = s.spawn([str(probe_binary())], name="page-probe", env={"HORVANT_PAGE_PROBE": CHECKS})
            self.assertEqual(proc.wait(180), 0, proc.stderr())
            lines = [line for line in proc.stdout().splitlines() if line.startswith("{")]
            self.assertTrue(lines, proc.stdout() + proc.stderr())
            out = json.loads(lines[-1])
            self.assertNotIn("probe_error", out)
            self.assertEqual(out["origin"], "app://localhost")
            self.assertTrue(out["hasShell"])
            for name in ("close", "openPath", "openFile", "fetchOtherPort", "fetchUserInfo",
                         "fetchPortHost", "unknownName"):
                self.assertFalse(out[name]["ok"], name)
                self.assertTrue(out[name]["error"].startswith("refused: "), (name, out[name]))
            self.assertEqual(out["notImplemented"], {"ok": False, "error": "unknown command"})
            self.assertEqual(out["granted"], {"ok": True, "value": None})
            self.assertEqual(out["onTop"], {"ok": True, "value": None})
            self.assertFalse(out["inlineRan"])
            self.assertFalse(out["evalRan"])
            self.assertIn("script-src-elem", out["violations"])


if __name__ == "__main__":
    run_tests()
