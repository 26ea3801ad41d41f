"""The user's server sends the punch post on to another server, which refuses it with 401: the
key was rightly not sent there, so that refusal says nothing about the key. The app stays
connected, the punch waits, and it goes up once the user's server takes it again."""

import json
import os
import sys
import threading
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(__file__))
from e2e_env import TOOLTIP_IN, Desktop, connected, focus, queued  # noqa: E402
from session import run_tests, wait_until  # noqa: E402

SYNC_PERIOD = 60  # the background upload's timer, the trigger of last resort
OTHER = ("127.0.0.1", 3000)  # inside the shell's allow list, another origin than the dev server


class Refusing(BaseHTTPRequestHandler):
    seen: list[dict] = []

    def answer(self) -> None:
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        Refusing.seen.append({"path": self.path, "authorization": self.headers.get("Authorization")})
        body = json.dumps({"error": {"code": "unauthorized", "message": "API-Key ungültig"}}).encode()
        self.send_response(401)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = answer

    def log_message(self, *args) -> None:
        pass


class ARedirectToAnotherServer(unittest.TestCase):
    def test_its_401_leaves_the_connection_and_the_punch_waits(self):
        other = ThreadingHTTPServer(OTHER, Refusing)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        try:
            with Desktop() as d:
                app, icon = connected(d)
                d.dev.fault(kind="respond", path="/punches", method="POST", status=307,
                            location="http://localhost:3000/api/v1/punches")
                d.click(icon, "Einstempeln")
                wait_until(lambda: len(queued(d)) == 1, what="the punch waiting in the file")
                # The file holds the punch before its post leaves: wait for the post itself.
                wait_until(lambda: Refusing.seen, what="the post at the other server")
                self.assertEqual([s["path"] for s in Refusing.seen], ["/api/v1/punches"])
                self.assertIsNone(Refusing.seen[0]["authorization"])
                d.wait_tooltip(icon, TOOLTIP_IN)  # still connected: not "nicht verbunden"
                self.assertEqual(d.dev.punches(), [])

                d.dev.clear_faults()
                focus(d.s, d.window(app))
                wait_until(lambda: len(d.dev.punches()) == 1, timeout=SYNC_PERIOD + 60,
                           what="the waiting punch on the user's server")
                wait_until(lambda: queued(d) == [], what="the queue to be emptied")
                d.wait_tooltip(icon, TOOLTIP_IN)
        finally:
            other.shutdown()
            other.server_close()


if __name__ == "__main__":
    run_tests()
