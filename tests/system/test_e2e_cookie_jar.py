"""The cookie jar met by the real program. A jar of 200,000 lines, one of them with a
control byte: it connects and works as with an empty jar, sends neither the broken line
nor more cookies than a browser keeps for one host, and ends on SIGTERM. Another server
on the same host, reached by a link, sets cookies: none of them goes to the user's
server, now or after a restart, and the user's server's own cookie does not go to it."""

import json
import os
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import quote

from e2e_env import APP_ID, DEV_HOST, DEV_URL, TOOLTIP_IN, TOOLTIP_OUT, Desktop, connected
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


class OtherServer:
    """Another server on the user's server's host, on the other port the shell may reach:
    it answers every connect with eight cookies of 4 KB and an HttpOnly session cookie,
    and refuses the token."""

    PORT = 3000

    def __init__(self):
        self.requests: list[dict] = []
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                self.rfile.read(length)
                outer.requests.append({"path": self.path,
                                       "headers": {k.lower(): v for k, v in self.headers.items()}})
                body = json.dumps({"error": {"code": "unauthorized",
                                             "message": "Token ungültig."}}).encode()
                self.send_response(401)
                for i in range(8):
                    self.send_header("Set-Cookie", f"big{i}={'x' * 4000}; Max-Age=86400; Path=/")
                self.send_header("Set-Cookie", "session=B-secret; HttpOnly; Max-Age=86400; Path=/")
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        def bound():
            try:
                return ThreadingHTTPServer((DEV_HOST, self.PORT), Handler)
            except OSError:
                return None

        # Another session on this machine may hold the port for a while.
        self.http = wait_until(bound, timeout=900, interval=1.0, what=f"port {self.PORT}")
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()

    def link(self) -> str:
        return f"horvant://connect?token=t1&url={quote(f'http://{DEV_HOST}:{self.PORT}', safe='')}"

    def close(self) -> None:
        self.http.shutdown()
        self.http.server_close()


class CookiesOfAnotherServer(unittest.TestCase):
    def test_cookies_stay_with_the_server_that_set_them(self):
        other = OtherServer()
        self.addCleanup(other.close)
        with Desktop() as d:
            # The user's server set its session cookie in an earlier run.
            jar = jar_path(d)
            jar.parent.mkdir(parents=True, exist_ok=True)
            later = int(time.time()) + 86400
            jar.write_text("# Netscape HTTP Cookie File\n"
                           f"#HttpOnly_{DEV_URL}\tFALSE\t/\tFALSE\t{later}\tsession\tA-secret\n")
            os.chmod(jar, 0o600)

            def cookies_at_home() -> list[str]:
                return [r["headers"].get("cookie", "") for r in d.dev.requests()]

            app, icon = connected(d)
            self.assertIn("session=A-secret", cookies_at_home())

            self.assertEqual(d.s.run_app(other.link()).proc.returncode, 0)
            wait_until(lambda: other.requests, what="the connect at the other server")
            self.assertNotIn("cookie", other.requests[0]["headers"])

            d.dev.clear_requests()
            d.click(icon, "Einstempeln")
            wait_until(lambda: len(d.dev.punches()) == 1, what="the punch at the user's server")
            self.assertEqual(set(cookies_at_home()), {"session=A-secret"})
            self.assertEqual(d.stop_app(app), 0, app.stderr()[-2000:])

            # Each cookie under the origin that set it, and so after the next start.
            lines = [line for line in jar.read_text().splitlines() if not line.startswith("# ")]
            self.assertEqual(sorted(line.split("\t")[0] for line in lines),
                             sorted([f"#HttpOnly_{DEV_URL}", f"#HttpOnly_http://{DEV_HOST}:3000"]
                                    + [f"http://{DEV_HOST}:3000"] * 8))
            d.dev.clear_requests()
            app = d.start_app()
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_IN)
            d.click(icon, "Ausstempeln")
            wait_until(lambda: len(d.dev.punches()) == 2, what="the second punch")
            self.assertEqual(set(cookies_at_home()), {"session=A-secret"})
            self.assertEqual(d.stop_app(app), 0, app.stderr()[-2000:])


if __name__ == "__main__":
    run_tests()
