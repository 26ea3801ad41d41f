"""The whole desktop for end-to-end tests: the session of session.py with a
keyring, the test's own StatusNotifierWatcher, a fake notification server (when
tests/system/fake_notifications.py is there), tools/dev-server on
127.0.0.1:3999 and a recording "browser" as the default handler of http(s).

    with Desktop() as d:
        app = d.start_app(d.dev.new_link())
        icon = d.icon()                       # the status icon of the first registration
        d.wait_tooltip(icon, "Horvant – ausgestempelt")
        d.click(icon, "Einstempeln")
        d.dev.punches()                       # what the server holds

Every check polls with generous time-outs: the machine is shared and slow.
"""

from __future__ import annotations

import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
from pathlib import Path
from typing import Any

from session import DEFAULT_TIMEOUT, REPO, App, Session, wait_until
from sni_watcher import StatusIcon, start_watcher, wait_for_item

DEV_HOST, DEV_PORT = "127.0.0.1", 3999  # the only http address the shell lets the document reach
DEV_URL = f"http://{DEV_HOST}:{DEV_PORT}"
APP_ID = "app.horvant.desktop"
TITLE = "Horvant"

TOOLTIP_OFF = "Horvant – nicht verbunden"
TOOLTIP_OUT = "Horvant – ausgestempelt"
TOOLTIP_IN = "Horvant – eingestempelt"
TOOLTIP_BREAK = "Horvant – Pause"


class DevServer:
    """tools/dev-server as its own process, driven through its control surface."""

    def __init__(self, session: Session, port: int = DEV_PORT):
        # Another port than DEV_PORT: something of the test's own listens there in front of it
        # (the program reaches DEV_PORT only), and the control surface is reached through it.
        self.session = session
        self.port = port
        self.app: App | None = None

    def start(self) -> None:
        # Another session on this machine may hold the port for a while (ctest runs
        # such tests one at a time, people at a shared machine do not): wait for it.
        deadline = time.monotonic() + 900
        while True:
            wait_until(self._port_free, timeout=max(deadline - time.monotonic(), 1), interval=1.0,
                       what=f"port {self.port} to be free")
            self.app = self.session.spawn(
                ["node", str(REPO / "tools" / "dev-server" / "server.mjs"), "--host", DEV_HOST,
                 "--port", str(self.port)], name="dev-server")
            wait_until(lambda: not self.app.running() or "listening on" in self.app.stdout(),
                       what="the dev server")
            if self.app.running():
                return
            if "EADDRINUSE" not in self.app.stderr() or time.monotonic() > deadline:
                raise RuntimeError("the dev server ended: " + self.app.stderr())

    def _port_free(self) -> bool:
        with socket.socket() as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind((DEV_HOST, self.port))
                return True
            except OSError:
                return False

    def control(self, method: str, path: str, body: Any = None) -> Any:
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"{DEV_URL}/__control{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.loads(reply.read() or b"null")

    def new_link(self) -> str:
        """A connection link with a fresh one-time token and the server's address."""
        return self.control("POST", "/tokens", {})["link"]

    def requests(self, path_prefix: str = "") -> list[dict]:
        return [r for r in self.control("GET", "/requests")["requests"]
                if r["path"].startswith(path_prefix)]

    def clear_requests(self) -> None:
        self.control("DELETE", "/requests")

    def fault(self, **spec: Any) -> None:
        self.control("POST", "/faults", spec)

    def replace_faults(self, **spec: Any) -> None:
        """The fault `spec` in place of all others, in one step: no request meets none."""
        self.control("PUT", "/faults", spec)

    def clear_faults(self) -> None:
        self.control("DELETE", "/faults")

    def state(self) -> dict:
        return self.control("GET", "/state")

    def punches(self) -> list[dict]:
        """Every punch the server took, in the order it took them."""
        return self.state()["punches"]

    def revoke_keys(self) -> None:
        self.control("DELETE", "/api-keys")


class Desktop:
    """See the module text."""

    def __init__(self, dev_port: int = DEV_PORT):
        self.session = Session(keyring=True)
        self.dev_port = dev_port
        self.watcher = None
        self.dev: DevServer | None = None
        self.notifications: App | None = None
        self.opened_log = Path()
        self.opened_env_log = Path()
        self.notifications_log = Path()
        self._registrations = 0

    def __enter__(self) -> "Desktop":
        s = self.session.__enter__()
        try:
            self.watcher = start_watcher(s)
            fake = Path(__file__).with_name("fake_notifications.py")
            if fake.exists():
                self.notifications_log = s.tmp / "notifications.jsonl"
                self.notifications = s.spawn([sys.executable, str(fake), str(self.notifications_log)],
                                             name="notifications")
                s.wait_for_bus_name("org.freedesktop.Notifications")
            self._install_browser()
            self.dev = DevServer(s, self.dev_port)
            self.dev.start()
        except BaseException:
            self.session.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.session.__exit__(*exc)

    @property
    def s(self) -> Session:
        return self.session

    # -- the default browser: a script that records what it was asked to open --
    def _install_browser(self) -> None:
        env = self.session.env
        self.opened_log = self.session.tmp / "opened.txt"
        self.opened_env_log = self.session.tmp / "opened-env.txt"
        script = self.session.tmp / "record-open"
        script.write_text(f"#!/bin/sh\nenv > '{self.opened_env_log}'\n"
                          f"printf '%s\\n' \"$@\" >> '{self.opened_log}'\n")
        script.chmod(0o755)
        apps = Path(env["XDG_DATA_HOME"]) / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "e2e-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=E2E Browser\n"
            f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        defaults = ("[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n"
                    "x-scheme-handler/https=e2e-browser.desktop\n")
        Path(env["XDG_CONFIG_HOME"]).mkdir(parents=True, exist_ok=True)
        (Path(env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(defaults)
        (apps / "mimeapps.list").write_text(defaults)

    def notified(self) -> list[dict]:
        """The Notify calls the fake notification server took."""
        if not self.notifications_log.is_file():
            return []
        calls = [json.loads(line) for line in self.notifications_log.read_text().splitlines() if line]
        return [c for c in calls if c["method"] == "Notify"]

    def opened(self) -> list[str]:
        return self.opened_log.read_text().splitlines() if self.opened_log.exists() else []

    def opened_environment(self) -> dict[str, str]:
        """The environment the browser was last started with."""
        lines = self.opened_env_log.read_text().splitlines() if self.opened_env_log.exists() else []
        return dict(line.split("=", 1) for line in lines if "=" in line)

    # -- the program ----------------------------------------------------------
    def start_app(self, *args: str) -> App:
        app = self.session.start_app(*args)
        self._registrations += 1
        return app

    def icon(self) -> StatusIcon:
        """The status icon of the program started last."""
        return wait_for_item(self.session, self.watcher, count=self._registrations)

    def stop_app(self, app: App) -> int | None:
        return self.session.stop_app(app)

    def window(self, app: App, mapped: bool = True) -> int:
        return self.session.wait_for_window(TITLE, pid=app.pid, mapped=mapped)

    def window_shown(self, app: App) -> bool:
        return bool(self.session.find_windows(TITLE, pid=app.pid, only_visible=True))

    # -- status icon ------------------------------------------------------------
    @staticmethod
    def tooltip(icon: StatusIcon) -> str:
        return icon.properties()["ToolTip"][2]

    def wait_tooltip(self, icon: StatusIcon, text: str, timeout: float = DEFAULT_TIMEOUT) -> None:
        seen: list[str] = []

        def probe() -> bool:
            seen.append(self.tooltip(icon))
            return seen[-1] == text
        try:
            wait_until(probe, timeout, interval=0.1, what=f"the tooltip {text!r}")
        except TimeoutError as error:
            raise AssertionError(f"{error}; last seen {seen[-1:]!r}") from None

    @staticmethod
    def menu(icon: StatusIcon) -> dict[str, bool]:
        """Label -> enabled, for the items of the status menu."""
        return {e["label"]: e.get("enabled", True) for e in icon.layout()
                if e.get("type", "standard") == "standard" and "label" in e}

    def wait_menu(self, icon: StatusIcon, expected: dict[str, bool],
                  timeout: float = DEFAULT_TIMEOUT) -> None:
        seen: list[dict] = []

        def probe() -> bool:
            seen.append(self.menu(icon))
            return all(seen[-1].get(k) == v for k, v in expected.items())
        try:
            wait_until(probe, timeout, what=f"the menu {expected}")
        except TimeoutError as error:
            raise AssertionError(f"{error}; last seen {seen[-1:]!r}") from None

    @staticmethod
    def click(icon: StatusIcon, label: str) -> None:
        icon.click(icon.menu_id(label))

    # -- what the program keeps -------------------------------------------------
    def store_path(self) -> Path:
        return Path(self.session.env["XDG_DATA_HOME"]) / APP_ID / "horvant.json"

    def store(self) -> dict | None:
        """The store file as JSON; None when there is none yet. Fails when unreadable."""
        path = self.store_path()
        if not path.exists():
            return None
        return json.loads(path.read_text())

    def wait_store(self, predicate, what: str, timeout: float = DEFAULT_TIMEOUT) -> dict:
        def probe():
            data = self.store()
            return data if data is not None and predicate(data) else None
        return wait_until(probe, timeout, what=what)

    def secret(self) -> str | None:
        """The API key in the Secret Service, as the program stores it."""
        code = (
            "import gi, sys\n"
            "gi.require_version('Secret', '1')\n"
            "from gi.repository import Secret\n"
            "schema = Secret.Schema.new('app.horvant.desktop.Secret', Secret.SchemaFlags.DONT_MATCH_NAME,"
            " {'service': Secret.SchemaAttributeType.STRING, 'account': Secret.SchemaAttributeType.STRING})\n"
            "v = Secret.password_lookup_sync(schema, {'service': 'app.horvant.desktop', 'account': 'apiKey'}, None)\n"
            "sys.stdout.write('' if v is None else 'key:' + v)\n")
        out = self.session.run(["/usr/bin/python3", "-c", code]).stdout
        return out[4:] if out.startswith("key:") else None


# -- a connected program and its stored queue ---------------------------------------


def connected(d: Desktop, *args: str):
    app = d.start_app(*args, d.dev.new_link())
    icon = d.icon()
    d.wait_tooltip(icon, TOOLTIP_OUT)
    return app, icon


def queued(d: Desktop) -> list[dict]:
    data = d.store()
    return data.get("queue", []) if data else []


# -- which screen the window shows, from a screenshot ------------------------------


def has_tab_bar(shot, width: int, height: int) -> bool:
    """The tab bar's hairline: a full-width row of one colour, other than the
    background, in the lower part of the window."""
    background = shot.pixel(2, 2)
    for y in range(height - 120, height - 20):
        row = shot.rgb[y * shot.width * 3:(y * shot.width + width) * 3]
        first = tuple(row[0:3])
        if first != background and row == bytes(first) * width:
            return True
    return False


def red_pixels(shot) -> int:
    """Pixels of the signal red, full or faded: the connect screen's "Verbinden" button."""
    rgb = shot.rgb
    return sum(1 for i in range(0, len(rgb), 3) if rgb[i] - rgb[i + 1] > 60 and rgb[i] - rgb[i + 2] > 60)


def screen_of(session: Session, wid: int) -> str:
    """"connect" for the connect screen, "tabs" for the tabbed screens, else "other"."""
    info = session.window_info(wid)
    if not info or not info.mapped:
        return "hidden"
    shot = session.screenshot(window=wid)
    if has_tab_bar(shot, info.width, info.height):
        return "tabs"
    return "connect" if red_pixels(shot) > 5000 else "other"


def wait_screen(session: Session, wid: int, screen: str, timeout: float = DEFAULT_TIMEOUT) -> None:
    seen: list[str] = []

    def probe() -> bool:
        seen.append(screen_of(session, wid))
        return seen[-1] == screen
    try:
        wait_until(probe, timeout, interval=0.5, what=f"the {screen} screen")
    except TimeoutError as error:
        raise AssertionError(f"{error}; last seen {seen[-1:]}") from None


# -- input into the web view -------------------------------------------------------
def focus(session: Session, wid: int) -> None:
    session.run(["xdotool", "windowfocus", "--sync", str(wid)])


def keys(session: Session, *names: str) -> None:
    session.run(["xdotool", "key", "--delay", "60", *names])


def type_text(session: Session, text: str) -> None:
    session.run(["xdotool", "type", "--delay", "30", text])


def click_at(session: Session, wid: int, x: int, y: int) -> None:
    """A left click at window coordinates (real pointer events through XTEST)."""
    session.run(["xdotool", "mousemove", "--window", str(wid), "--sync", str(x), str(y)])
    session.run(["xdotool", "click", "1"])


def icon_alpha(icon: StatusIcon) -> bytes:
    """The alpha mask of the status icon's picture (ARGB32, one pixmap)."""
    (_w, _h, argb), = icon.properties()["IconPixmap"]
    return argb[0::4]


def picture_alpha(name: str) -> bytes:
    from test_status_icon import PICTURES, png_alpha
    return png_alpha(PICTURES / name)
