"""A cookie jar of 200,000 lines, one of them with a control byte, met by the real
program: it connects and works as with an empty jar, sends neither the broken line
nor more cookies than a browser keeps for one host, and ends on SIGTERM."""

import os
import time
import unittest
from pathlib import Path

from e2e_env import APP_ID, DEV_HOST, TOOLTIP_OUT, Desktop
from session import run_tests, wait_until

LINES = 200_000


def jar_path(d: Desktop) -> Path:
    return Path(d.s.env["XDG_CACHE_HOME"]) / APP_ID / ".cookies"


class CookieJar(unittest.TestCase):
    def test_a_huge_jar_with_a_broken_line_neither_blocks_nor_reaches_the_server(self):
        with Desktop() as d:
            later = int(time.time()) + 86400
            jar = jar_path(d)
            jar.parent.mkdir(parents=True, exist_ok=True)
            lines = [f"{DEV_HOST}\tFALSE\t/\tFALSE\t{later}\tc{i}\tv{i}\n" for i in range(LINES)]
            lines.insert(LINES // 2, f"{DEV_HOST}\tFALSE\t/\tFALSE\t{later}\tbad\tx\x01y\n")
            jar.write_text("# Netscape HTTP Cookie File\n" + "".join(lines))
            os.chmod(jar, 0o600)

            app = d.start_app("--minimized", d.dev.new_link())
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OUT)
            wait_until(lambda: d.dev.requests("/status"), what="a status read")
            sent = [r for r in d.dev.requests() if "cookie" in r["headers"]]
            for request in d.dev.requests():
                cookie = request["headers"].get("cookie", "")
                self.assertNotIn("bad", cookie)
                self.assertNotIn("\x01", cookie)
                self.assertLessEqual(cookie.count("="), 180, request["path"])
            self.assertTrue(sent, "the jar's cookies were sent")
            self.assertIn(f"c{LINES - 1}=v{LINES - 1}", sent[-1]["headers"]["cookie"])

            self.assertEqual(d.stop_app(app), 0, app.stderr()[-2000:])


if __name__ == "__main__":
    run_tests()
