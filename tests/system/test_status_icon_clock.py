"""The status icon follows the clock that the document reports, and its menu
clocks in, takes a break and clocks out through the document, against the
dev server."""

import json
import time
import unittest
import urllib.parse
import urllib.request

from session import REPO, Session, run_tests, wait_until
from sni_watcher import start_watcher, wait_for_item
from test_status_icon import PICTURES, png_alpha

PORT = 3999  # inside the shell's HTTP allow list
TOKEN = "hv_demo_connect_token_0123456789abcdefghijklmnop"
SERVER = f"http://127.0.0.1:{PORT}"
LINK = "horvant://connect?" + urllib.parse.urlencode({"token": TOKEN, "url": SERVER})


def punches_received() -> list[str]:
    """The punch types that the dev server was sent, in order."""
    with urllib.request.urlopen(SERVER + "/__control/requests", timeout=30) as answer:
        requests = json.load(answer)["requests"]
    types = []
    for request in requests:
        if request["method"] == "POST" and request["path"].startswith("/punches"):
            types.append(json.loads(request["body"])["punch"]["type"])
        elif request["method"] == "POST" and request["path"].startswith("/sync"):
            types += [p["type"] for p in json.loads(request["body"])["punches"]]
    return types


def start_dev_server(s: Session, timeout: float = 600.0):
    """The dev server on port 3999; waits while another test holds the port."""
    deadline = time.monotonic() + timeout
    attempt = 0
    while True:
        attempt += 1
        server = s.spawn(["node", str(REPO / "tools" / "dev-server" / "server.mjs"),
                          "--port", str(PORT), "--host", "127.0.0.1"], name=f"dev-server-{attempt}")
        wait_until(lambda: not server.running() or "listening on" in server.stdout(),
                   what="the dev server")
        if server.running():
            return server
        if "EADDRINUSE" not in server.stderr() or time.monotonic() > deadline:
            raise RuntimeError("the dev server did not start: " + server.stderr())
        time.sleep(1)


class ClockThroughTheMenu(unittest.TestCase):
    def test_menu_and_icon_follow_the_clock(self):
        with Session(keyring=True) as s:
            start_dev_server(s)
            watcher = start_watcher(s)
            app = s.start_app("--minimized", LINK)
            item = wait_for_item(s, watcher)

            def shown():
                props = item.properties()
                entries = {e.get("label"): e.get("enabled", True) for e in item.layout()
                           if e.get("type") != "separator"}
                return (props["ToolTip"][2], props["IconPixmap"][0][2][0::4],
                        props["IconName"], entries)

            def shown_as(tooltip, picture, enabled, pause_text):
                return shown() == (tooltip, png_alpha(PICTURES / f"tray-{picture}.png"),
                                   f"horvant-tray-{picture}-symbolic",
                                   {"Einstempeln": enabled[0], "Ausstempeln": enabled[1],
                                    pause_text: enabled[2], "Horvant öffnen": True,
                                    "Beenden": True})

            def wait_for(tooltip, picture, enabled, pause_text):
                try:
                    wait_until(lambda: shown_as(tooltip, picture, enabled, pause_text),
                               timeout=90, what=tooltip)
                except TimeoutError:
                    tip, _, _, entries = shown()
                    self.fail(f"{tooltip!r} expected, shown: {tip!r} {entries} "
                              f"app stderr: {app.stderr()[-2000:]}")

            def choose(label, punch_type, *expected):
                # The document takes one punch at a time and drops a choice
                # made while the previous punch is still on its way; such a
                # choice never reaches the server and is made again.
                sent_before = punches_received().count(punch_type)
                deadline = time.monotonic() + 180
                while time.monotonic() < deadline:
                    item.click(item.menu_id(label))
                    try:
                        wait_until(lambda: shown_as(*expected), timeout=15, what=label)
                        return
                    except TimeoutError:
                        if punches_received().count(punch_type) > sent_before:
                            wait_for(*expected)
                            return
                self.fail(f"choosing {label!r} never reached the server")

            # Connected by the link: clocked out, only "Einstempeln" to choose.
            wait_for("Horvant – ausgestempelt", "idle", (True, False, False), "Pause beginnen")

            choose("Einstempeln", "clock_in",
                   "Horvant – eingestempelt", "running", (False, True, True), "Pause beginnen")
            choose("Pause beginnen", "break_start",
                   "Horvant – Pause", "paused", (False, True, True), "Pause beenden")
            choose("Pause beenden", "break_end",
                   "Horvant – eingestempelt", "running", (False, True, True), "Pause beginnen")
            choose("Ausstempeln", "clock_out",
                   "Horvant – ausgestempelt", "idle", (True, False, False), "Pause beginnen")
            self.assertEqual(punches_received(),
                             ["clock_in", "break_start", "break_end", "clock_out"])
            self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    run_tests()
