"""A menu punch of the real program against answers that come in another order than
the requests went, against kill -9 around the punch's write, and against a
replacement of the connection that is being stored: the punch the status icon
showed stays shown, reaches the server once, and never goes to a server it was
not made for."""

import json
import os
import signal
import sys
import threading
import time
import unittest

from e2e_env import (DEV_HOST, DEV_PORT, DEV_URL, TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OFF, TOOLTIP_OUT,
                     TITLE, Desktop, click_at, focus, queued, wait_screen)
from loopback_proxy import ForwardingHandler, LoopbackProxy
from session import run_tests, wait_until

STATE = {TOOLTIP_OUT: "out", TOOLTIP_IN: "in", TOOLTIP_BREAK: "break"}
KIND = {"Einstempeln": "clock_in", "Ausstempeln": "clock_out", "Pause beginnen": "break_start",
        "Pause beenden": "break_end"}
AFTER = {"Einstempeln": TOOLTIP_IN, "Ausstempeln": TOOLTIP_OUT, "Pause beginnen": TOOLTIP_BREAK,
         "Pause beenden": TOOLTIP_IN}
# The choice that undoes what is shown: a clock-in when out, a clock-out when in, the end of a break.
TOGGLE = {TOOLTIP_OUT: "Einstempeln", TOOLTIP_IN: "Ausstempeln", TOOLTIP_BREAK: "Pause beenden"}
# What the menu offers (and what not) in each state.
MENU = {
    TOOLTIP_OUT: {"Einstempeln": True, "Ausstempeln": False, "Pause beginnen": False},
    TOOLTIP_IN: {"Einstempeln": False, "Ausstempeln": True, "Pause beginnen": True},
    TOOLTIP_BREAK: {"Einstempeln": False, "Ausstempeln": True, "Pause beenden": True},
}
# A restarted program shows its stored clock within this; a wrong one would stay.
SHOWN_AFTER_START = 10
AGREE = (277, 516)  # "Verbinden" of the question whether a link may replace the connection


def client_ids(body: str | None) -> list[str]:
    """The punches a /punches or /sync request carries."""
    try:
        data = json.loads(body or "null")
    except ValueError:
        return []
    if not isinstance(data, dict):
        return []
    punches = data.get("punches") if isinstance(data.get("punches"), list) else [data.get("punch")]
    return [p["clientId"] for p in punches if isinstance(p, dict) and "clientId" in p]


class Held:
    """One status answer the proxy holds back: asked of the server when the request came,
    handed to the program only on release."""

    def __init__(self):
        self.arrived = threading.Event()
        self.answered = threading.Event()  # the server's answer is in the proxy's hands
        self.released = threading.Event()
        self.sent = threading.Event()
        self.arrived_at = 0.0
        self.answer: dict = {}


class OrderingProxy(LoopbackProxy):
    """A server of the test's own on the other loopback port the program may reach. It
    hands every request on to the dev server, except that it can hold one status answer
    back, refuse punches and uploads with a 503, take them to the server and lose the
    answer, or cut everything off. It records what it was sent."""

    PUNCH_PATHS = ("/api/v1/punches", "/api/v1/sync")

    def __init__(self):
        super().__init__()
        self.mode = "forward"  # forward, unavailable (503), lose (taken, no answer), cut (nothing)
        self.received: list[dict] = []
        self._held: Held | None = None
        self._lock = threading.Lock()
        proxy = self

        class Handler(ForwardingHandler):
            def _handle(self):
                body = self.read_body()
                path = self.path.split("?")[0]
                with proxy._lock:
                    proxy.received.append({"method": self.command, "path": path,
                                           "body": body.decode(errors="replace") if body else None,
                                           "authorization": self.headers.get("Authorization")})
                    held = None
                    if self.command == "GET" and path == "/api/v1/status" and proxy._held is not None \
                            and not proxy._held.arrived.is_set():
                        held = proxy._held
                        held.arrived_at = time.monotonic()
                        held.arrived.set()
                    mode = proxy.mode
                if mode == "cut":
                    self.close_connection = True
                    return
                if mode == "unavailable" and path in proxy.PUNCH_PATHS:
                    return self.reply(503, [], b"")
                status, headers, data = self.upstream(body)
                if mode == "lose" and path in proxy.PUNCH_PATHS:
                    self.close_connection = True
                    return
                if held is not None:
                    held.answer = json.loads(data or b"null")
                    held.answered.set()
                    while not held.released.wait(0.2):
                        if proxy._closing.is_set():
                            return
                self.reply(status, headers, data)
                if held is not None:
                    held.sent.set()

            do_GET = do_POST = do_DELETE = do_OPTIONS = _handle

        self._handler = Handler

    def hold_next_status(self) -> Held:
        with self._lock:
            if self._held is not None:
                self._held.released.set()  # one held at a time; an earlier one goes now
            self._held = Held()
            return self._held

    def sent_punches(self) -> set[str]:
        with self._lock:
            return {cid for r in self.received if r["path"] in self.PUNCH_PATHS
                    for cid in client_ids(r["body"])}


def start_connected(d: Desktop, link: str):
    """The program started with a link, once the connection is in the store file."""
    app = d.start_app("--minimized", link)
    icon = d.icon()
    d.wait_tooltip(icon, TOOLTIP_OUT)
    d.wait_store(lambda data: data.get("baseUrl") and data.get("clock"), what="the connection on disk")
    return app, icon


def upload_now(d: Desktop, app) -> None:
    """The window hidden, then shown and focused by a second launch: a trigger of the upload
    and its status read (a window shown already gains nothing)."""
    for wid in d.s.find_windows(TITLE, pid=app.pid, only_visible=True):
        d.s.hide_by_close(wid)
    d.s.run_app()
    focus(d.s, d.window(app))


def watch(d: Desktop, icon, seconds: float) -> list[tuple[str, dict]]:
    """What the status icon shows over a few seconds, tooltip and menu, read after read."""
    seen, end = [], time.monotonic() + seconds
    while time.monotonic() < end:
        seen.append((d.tooltip(icon), d.menu(icon)))
        time.sleep(0.05)
    return seen


def settle(d: Desktop, app, icon) -> str:
    """The server's word taken, nothing waiting, the icon showing it, the last write on disk;
    gives the tooltip."""
    upload_now(d, app)
    wait_until(lambda: queued(d) == [], timeout=120, what="the queue to be uploaded")
    shown = {state: tooltip for tooltip, state in STATE.items()}[d.dev.state()["status"]["state"]]
    d.wait_tooltip(icon, shown)
    wait_until(lambda: time.time() - d.store_path().stat().st_mtime > 1.0, what="a quiet store file")
    return shown


def offers(menu: dict, expected: dict) -> bool:
    return all(menu.get(label) == enabled for label, enabled in expected.items())


def replayed(data: dict) -> str | None:
    """The state the store file stands for: its clock with the waiting punches on top."""
    queue = data.get("queue") or []
    if queue:
        return {"clock_in": "in", "clock_out": "out", "break_start": "break", "break_end": "in"}[queue[-1]["type"]]
    return (data.get("clock") or {}).get("status")


def kill_9(app) -> None:
    os.kill(app.pid, signal.SIGKILL)
    app.wait(30)


class LateStatus(unittest.TestCase):
    """A status read that left before a punch and is answered after the punch's own answer."""

    def test_a_status_answered_after_the_punch_never_takes_the_punch_back(self):
        orders = [
            # name, the choice, a punch that waits for the upload first, seconds until answered
            ("the read of the window's focus, before a clock-in", "Einstempeln", None, 4),
            ("the upload's closing read, before the end of a break", "Pause beenden", "Pause beginnen", 12),
        ]
        with Desktop() as d, OrderingProxy() as proxy:
            app, icon = start_connected(d, proxy.link(d.dev.new_link()))
            for name, choice, waiting, late in orders:
                with self.subTest(name):
                    proxy.mode = "forward"
                    settle(d, app, icon)
                    if waiting:
                        # A punch the server cannot take now waits in the queue for the upload.
                        proxy.mode = "unavailable"
                        posts = len([r for r in proxy.received if r["path"] in proxy.PUNCH_PATHS])
                        d.click(icon, waiting)
                        d.wait_tooltip(icon, AFTER[waiting])
                        wait_until(lambda: queued(d), what="the punch waiting in the stored queue")
                        # The file holds the punch before its post leaves: the post must meet
                        # the refusal, not the server.
                        wait_until(lambda: len([r for r in proxy.received if r["path"] in proxy.PUNCH_PATHS])
                                   > posts, what="the punch's post refused")
                        proxy.mode = "forward"
                    d.wait_menu(icon, {choice: True})
                    before = d.tooltip(icon)
                    held = proxy.hold_next_status()
                    upload_now(d, app)
                    self.assertTrue(held.answered.wait(90), "no status read after the window's focus")
                    self.assertEqual(held.answer["state"], STATE[before], held.answer)

                    taken = len(d.dev.punches())
                    d.click(icon, choice)
                    d.wait_tooltip(icon, AFTER[choice])
                    # The punch's own answer has come: the server holds it and the queue is empty.
                    wait_until(lambda: len(d.dev.punches()) > taken, what="the server to take the punch")
                    d.wait_store(lambda data: data.get("queue") == [], what="the punch's verdict")
                    self.assertEqual(d.dev.punches()[-1]["type"], KIND[choice])
                    self.assertTrue(d.dev.punches()[-1]["applied"], d.dev.punches()[-1])

                    time.sleep(max(0.0, held.arrived_at + late - time.monotonic()))
                    held.released.set()
                    self.assertTrue(held.sent.wait(30), "the late answer was not sent")
                    seen = watch(d, icon, 3)
                    wrong = [(t, m) for t, m in seen if t != AFTER[choice] or not offers(m, MENU[AFTER[choice]])]
                    if wrong:
                        self.fail(f"the late answer ({held.answer['state']}) took {choice!r} back: "
                                  f"shown {wrong[0]}, at last {wrong[-1]}")
            self.assertEqual([p["applied"] for p in d.dev.punches()], [True] * len(d.dev.punches()))


class KillAfterPunch(unittest.TestCase):
    """kill -9 at chosen moments after a menu punch, a start with the server down, then the
    server back."""

    def setUp(self):
        self.app = self.icon = None

    def settle(self, d: Desktop) -> str:
        """A round starts alike after one that failed; gives the tooltip."""
        d.dev.clear_faults()
        if self.app is None or not self.app.running():
            self.app = d.start_app("--minimized")
            self.icon = d.icon()
        return settle(d, self.app, self.icon)

    def check_after_kill(self, d: Desktop, before: str, choice: str, shown: bool, taken: int) -> None:
        """What the file and the server hold decides what the restart must show; a punch shown
        before the kill must be among them."""
        data = d.store()
        mine = [p for p in data.get("queue", []) if p["type"] == KIND[choice]]
        on_server = d.dev.punches()[taken:]
        if shown:
            self.assertTrue(mine or on_server, f"{choice!r} was shown, then lost by kill -9: {data}")
        expected = AFTER[choice] if mine or on_server else before
        # A punch the server took before the file held it, never shown: offline, either is right.
        offline = None if on_server and not (mine or shown) else expected
        print(f"{choice}: shown {shown}, in the file {bool(mine)}, on the server {bool(on_server)}, "
              f"stored clock {(data.get('clock') or {}).get('status')}", file=sys.stderr)

        # A start with the server down shows the punch; the file's clock and queue agree with it.
        d.dev.fault(kind="drop")
        self.app = d.start_app("--minimized")
        self.icon = icon = d.icon()
        wait_until(lambda: d.tooltip(icon) != TOOLTIP_OFF, what="the stored clock shown")
        if offline is not None:
            d.wait_tooltip(icon, offline, timeout=SHOWN_AFTER_START)
            d.wait_menu(icon, MENU[offline], timeout=SHOWN_AFTER_START)
            d.wait_store(lambda data: replayed(data) == STATE[offline], timeout=SHOWN_AFTER_START,
                         what=f"the store's clock and queue to say {STATE[offline]!r}")

        # The server back: the punch reaches it once, applied, and nothing has to be done again.
        d.dev.clear_faults()
        upload_now(d, self.app)
        wait_until(lambda: queued(d) == [], timeout=120, what="the queue to be uploaded")
        after = d.dev.punches()[taken:]
        self.assertEqual(len(after), 1 if mine or on_server else 0, after)
        if mine:
            self.assertEqual([p["clientId"] for p in after], [mine[0]["clientId"]])
        self.assertTrue(all(p["applied"] for p in after), after)
        self.assertEqual(d.dev.state()["status"]["state"], STATE[expected])
        d.wait_tooltip(icon, expected)
        d.wait_menu(icon, MENU[expected])

    def test_kill_9_shortly_after_a_menu_punch_then_a_start_offline(self):
        with Desktop() as d:
            self.app, self.icon = start_connected(d, d.dev.new_link())
            # seconds from the click to kill -9, seconds the server takes to answer the punch
            for delay, answer in ((0.05, 0), (0.25, 0), (0.05, 1.5), (0.15, 1.5), (0.3, 1.5), (0.45, 1.5)):
                with self.subTest(delay=delay, answer=answer):
                    before = self.settle(d)
                    choice = TOGGLE[before]
                    if answer:
                        d.dev.fault(kind="delay", method="POST", path="/punches", delayMs=answer * 1000, times=1)
                    taken = len(d.dev.punches())
                    d.click(self.icon, choice)
                    clicked = time.monotonic()
                    shown = False
                    while time.monotonic() < clicked + delay:
                        shown = shown or d.tooltip(self.icon) == AFTER[choice]
                    kill_9(self.app)
                    self.check_after_kill(d, before, choice, shown, taken)

    def test_kill_9_at_the_tooltips_turn_and_during_the_stores_write(self):
        rounds = [  # when kill -9 comes, whether the server answers the punch
            ("the tooltip turns", False), ("the store's write begins", False),
            ("the tooltip turns", True), ("the store's write begins", True),
        ]
        with Desktop() as d:
            self.app, self.icon = start_connected(d, d.dev.new_link())
            folder, temporary = d.store_path().parent, d.store_path().name + "."
            for number, (moment, online) in enumerate(rounds):
                with self.subTest(round=number, moment=moment, online=online):
                    before = self.settle(d)
                    choice = TOGGLE[before]
                    if not online:
                        d.dev.fault(kind="drop")
                    taken = len(d.dev.punches())
                    icon = self.icon
                    d.click(icon, choice)
                    if moment == "the tooltip turns":
                        wait_until(lambda: d.tooltip(icon) == AFTER[choice], interval=0,
                                   what="the tooltip to turn")
                        shown = True
                    else:
                        # The durable write goes through a temporary file beside the store file.
                        wait_until(lambda: any(n.startswith(temporary) for n in os.listdir(folder)),
                                   interval=0, what="the store's write")
                        shown = d.tooltip(icon) == AFTER[choice]
                    kill_9(self.app)
                    self.check_after_kill(d, before, choice, shown, taken)


class ReplaceWhileStoring(unittest.TestCase):
    """A menu punch made after "Verbinden" on the question whether a link may replace the
    connection, while the new connection is still being stored (the Secret Service held)."""

    def test_a_punch_made_while_a_new_connection_is_stored_goes_to_one_server(self):
        cases = [  # what the old server does with the punch
            "forward",      # answers it
            "lose",         # takes it, the answer is lost on the way
            "cut",          # is not reachable
        ]
        with Desktop() as d, OrderingProxy() as proxy:
            app, icon = start_connected(d, proxy.link(d.dev.new_link()))
            keyring = self.secret_service_pid(d)
            new_host = f"{DEV_HOST}:{DEV_PORT}"
            for mode in cases:
                with self.subTest(old_server=mode):
                    if d.store()["baseUrl"] != OrderingProxy.URL:
                        self.replace(d, app, proxy.link(d.dev.new_link()))
                        d.wait_store(lambda data: data.get("baseUrl") == OrderingProxy.URL,
                                     what="the connection back to the old server")
                        upload_now(d, app)
                        wait_until(lambda: queued(d) == [], timeout=120, what="an empty queue")
                    old_key = d.secret()
                    d.dev.clear_requests()
                    choice = TOGGLE[d.tooltip(icon)]

                    os.kill(keyring, signal.SIGSTOP)
                    try:
                        self.replace(d, app, d.dev.new_link())  # to the dev server itself: another server
                        proxy.mode = mode
                        d.click(icon, choice)
                        time.sleep(3)  # the punch goes as far as it can while the key is being stored
                        proxy.mode = "forward"
                    finally:
                        resumed_at = time.time()
                        os.kill(keyring, signal.SIGCONT)
                    d.wait_store(lambda data: data.get("baseUrl") == DEV_URL, what="the new connection")
                    wait_until(lambda: d.secret() not in (None, old_key), what="the new key")
                    # The new connection's uploads run: whatever waits for it goes now.
                    seen = len(d.dev.requests())
                    upload_now(d, app)
                    wait_until(lambda: any(r["path"] == "/status" and r["headers"].get("host") == new_host
                                           for r in d.dev.requests()[seen:]),
                               timeout=120, what="a status read of the new connection after the focus")

                    to_new = [r for r in d.dev.requests() if r["headers"].get("host") == new_host
                              and r["path"] in ("/punches", "/sync")]
                    new_ids = {cid for r in to_new for cid in client_ids(r["body"])}
                    made_before = [p for p in d.dev.punches() if p["clientId"] in new_ids
                                   and self.epoch(p["at"]) < resumed_at]
                    both = proxy.sent_punches() & new_ids
                    self.assertEqual((made_before, both), ([], set()),
                                     "punches made while the new key was being stored went to the new "
                                     "server with the new key; of them these went to both servers")
                    self.assertTrue(app.running())

    @staticmethod
    def epoch(at: str) -> float:
        from datetime import datetime
        return datetime.fromisoformat(at.replace("Z", "+00:00")).timestamp()

    @staticmethod
    def secret_service_pid(d: Desktop) -> int:
        out = d.s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                       "--object-path", "/org/freedesktop/DBus", "--method",
                       "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.secrets"]).stdout
        return int(out.strip().strip("(),").split()[-1])

    @staticmethod
    def replace(d: Desktop, app, link: str) -> None:
        """A link to another server, and "Verbinden" on the question it asks."""
        d.s.run_app(link)
        wid = d.window(app)
        try:
            wait_screen(d.s, wid, "other")
            click_at(d.s, wid, *AGREE)
            wait_screen(d.s, wid, "tabs")
        except BaseException:
            d.s.screenshot(save_as="replace-question-failure.png")
            raise


if __name__ == "__main__":
    run_tests()
