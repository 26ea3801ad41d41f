"""A private desktop session for system tests of the real binary.

    from session import Session

    with Session(keyring=True) as s:          # temp HOME + XDG dirs, Xvfb, openbox, session bus
        app = s.start_app()                   # build/horvant (HORVANT_BINARY) in that session
        wid = s.wait_for_window("Horvant", pid=app.pid)
        assert s.window_info(wid).mapped
        pixels = s.screenshot()               # Screenshot of the root window (RGB)
        s.hide_by_close(wid)                  # _NET_CLOSE_WINDOW, as the title bar's close button

Everything the session starts (Xvfb, openbox, dbus-daemon, the keyring, the
app, and whatever they spawn) is ended when the `with` block is left, also on
failure.

The session bus reads a configuration of its own: its only service folder is
`s.services`, empty at start, so D-Bus activates nothing that happens to be
installed on the machine (notification servers, portals, keyrings). A test
that wants an installed service activatable says so with
`s.allow_service("org.xfce.Xfconf")`; `s.add_service(name, argv)` writes one.
Own fakes on the same bus: `s.env` is the environment to start them with and
`s.spawn(argv)` starts and tracks a helper process; `s.bus_address` is the bus.
Artifacts (app output, screenshots) go to `s.tmp`; set HORVANT_KEEP_TMP=1 to
keep that folder after the run.
"""

from __future__ import annotations

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterable, Sequence, TypeVar

T = TypeVar("T")

REPO = Path(__file__).resolve().parents[2]
DEFAULT_TIMEOUT = 60.0  # generous: a shared 2-core machine can be slow


def _x_connections_use_this_namespace() -> None:
    """python-xlib connects to /tmp/.X11-unix/X<n> when that file exists, and only
    then to the abstract socket that libxcb (GTK, openbox, xdotool) uses. The file
    is shared by every network namespace on the machine, so with another session's
    server of the same number it leads there: the test's client messages then went
    to a stranger's screen. The abstract socket is this namespace's own."""
    try:
        from Xlib.support import unix_connect
    except ImportError:
        return
    if getattr(unix_connect, "_horvant_abstract_first", False):
        return
    plain = unix_connect.get_socket

    def abstract_first(dname, protocol, host, dno):
        if protocol in (None, "unix") and (not host or host == "unix"):
            try:
                sock = unix_connect._get_unix_socket("\0/tmp/.X11-unix/X%d" % dno)
                unix_connect._ensure_not_inheritable(sock)
                return sock
            except OSError:
                pass
        return plain(dname, protocol, host, dno)
    unix_connect.get_socket = abstract_first
    unix_connect._horvant_abstract_first = True


_x_connections_use_this_namespace()


def wait_until(predicate: Callable[[], T], timeout: float = DEFAULT_TIMEOUT,
               interval: float = 0.1, what: str = "condition") -> T:
    """Polls `predicate` until it returns something truthy and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def binary() -> Path:
    """The executable under test: $HORVANT_BINARY, else build/horvant."""
    return Path(os.environ.get("HORVANT_BINARY", REPO / "build" / "horvant"))


@dataclass
class WindowInfo:
    x: int
    y: int
    width: int
    height: int
    map_state: str  # IsViewable, IsUnMapped or IsUnviewable

    @property
    def mapped(self) -> bool:
        return self.map_state == "IsViewable"


@dataclass
class Screenshot:
    width: int
    height: int
    rgb: bytes  # row by row, 3 bytes a pixel

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def colours(self, x: int = 0, y: int = 0, width: int | None = None,
                height: int | None = None) -> set[tuple[int, int, int]]:
        """The distinct colours inside a rectangle (the whole picture by default)."""
        width = self.width - x if width is None else width
        height = self.height - y if height is None else height
        found = set()
        for row in range(max(y, 0), min(y + height, self.height)):
            start = (row * self.width + max(x, 0)) * 3
            end = (row * self.width + min(x + width, self.width)) * 3
            line = self.rgb[start:end]
            found.update(zip(line[0::3], line[1::3], line[2::3]))
        return found


class App:
    """One started process of the program; output goes to files in the session."""

    def __init__(self, proc: subprocess.Popen, stdout: Path, stderr: Path):
        self.proc = proc
        self.stdout_path = stdout
        self.stderr_path = stderr

    @property
    def pid(self) -> int:
        return self.proc.pid

    def running(self) -> bool:
        return self.proc.poll() is None

    def wait(self, timeout: float = DEFAULT_TIMEOUT) -> int:
        return self.proc.wait(timeout=timeout)

    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")

    def signal(self, sig: int) -> None:
        if self.running():
            os.kill(self.proc.pid, sig)


def _set_child_subreaper() -> None:
    # Orphans of what we start (daemons that fork, web processes) become our
    # children, so cleanup can find every one of them.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def _descendants(root: int) -> list[int]:
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class Session:
    """Temp HOME and XDG dirs, Xvfb and a private session bus; see the module text."""

    def __init__(self, keyring: bool = False, keyring_password: str = "horvant-test",
                 screen: str = "1280x1024x24", window_manager: bool = True):
        self.keyring = keyring
        self.window_manager = window_manager
        self.keyring_password = keyring_password
        self.screen = screen
        self.tmp: Path = Path()
        self.env: dict[str, str] = {}
        self.display = ""
        self.bus_address = ""
        self.services: Path = Path()
        self._procs: list[subprocess.Popen] = []
        self._counter = 0

    # -- lifecycle -------------------------------------------------------------
    def __enter__(self) -> "Session":
        _set_child_subreaper()
        self.tmp = Path(tempfile.mkdtemp(prefix="horvant-session-"))
        try:
            self._make_env()
            self._start_xvfb()
            if self.window_manager:
                self._start_window_manager()
            self._start_bus()
            if self.keyring:
                self._start_keyring()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        for proc in reversed(self._procs):
            self._end_group(proc)
        self._procs.clear()
        # Whatever escaped its process group (re-parented to us as subreaper).
        for _ in range(3):
            rest = _descendants(os.getpid())
            if not rest:
                break
            for pid in rest:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self._reap()
            time.sleep(0.1)
        if self.tmp and self.tmp.exists() and not os.environ.get("HORVANT_KEEP_TMP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    @staticmethod
    def _reap() -> None:
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return

    @staticmethod
    def _end_group(proc: subprocess.Popen, grace_after_term: float = 5.0) -> None:
        try:
            pgid = os.getpgid(proc.pid)
        except ProcessLookupError:
            pgid = proc.pid
        for sig, grace in ((signal.SIGTERM, grace_after_term), (signal.SIGKILL, 5.0)):
            try:
                os.killpg(pgid, sig)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                proc.wait(timeout=grace)
                break
            except subprocess.TimeoutExpired:
                continue

    # -- set-up ----------------------------------------------------------------
    def _make_env(self) -> None:
        home = self.tmp / "home"
        dirs = {
            "HOME": home,
            "XDG_CONFIG_HOME": home / ".config",
            "XDG_DATA_HOME": home / ".local" / "share",
            "XDG_CACHE_HOME": home / ".cache",
            "XDG_STATE_HOME": home / ".local" / "state",
            "XDG_RUNTIME_DIR": self.tmp / "runtime",
        }
        for path in dirs.values():
            path.mkdir(parents=True, exist_ok=True)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GNOME_KEYRING"))
               and k not in ("DISPLAY", "XAUTHORITY", "SESSION_MANAGER")}
        env.update({k: str(v) for k, v in dirs.items()})
        env.update({
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            "LANG": env.get("LANG", "C.UTF-8"),
        })
        self.env = env

    def _start_xvfb(self) -> None:
        read_fd, write_fd = os.pipe()
        try:
            with open(self.tmp / "xvfb.log", "wb") as log:
                proc = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen,
                     "-nolisten", "tcp", "-noreset"],
                    env=self.env, pass_fds=(write_fd,), start_new_session=True,
                    stdout=subprocess.DEVNULL, stderr=log)
            self._procs.append(proc)
            os.close(write_fd)
            write_fd = -1
            data = b""
            deadline = time.monotonic() + DEFAULT_TIMEOUT
            while not data.endswith(b"\n"):
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise RuntimeError("Xvfb did not start: " + (self.tmp / "xvfb.log").read_text())
                chunk = os.read(read_fd, 64)
                if not chunk:
                    raise RuntimeError("Xvfb closed -displayfd without a display number")
                data += chunk
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)
        self.display = ":" + data.decode().strip()
        self.env["DISPLAY"] = self.display

    def _start_window_manager(self) -> None:
        self.spawn(["openbox", "--sm-disable"], name="openbox")
        # Ready once it has claimed the screen (EWMH: the check window on the root).
        wait_until(lambda: "window id #" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout,
            what="the window manager")

    def _start_bus(self) -> None:
        self.services = self.tmp / "dbus-services"
        self.services.mkdir()
        config = self.tmp / "dbus-session.conf"
        config.write_text(BUS_CONFIG.format(address=f"unix:path={self.tmp / 'bus'}",
                                            services=self.services))
        with open(self.tmp / "dbus.log", "wb") as log:
            proc = subprocess.Popen(
                ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address"],
                env=self.env, start_new_session=True, stdout=subprocess.PIPE, stderr=log)
        self._procs.append(proc)
        assert proc.stdout is not None
        line = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        if not line:
            raise RuntimeError("dbus-daemon did not start: " + (self.tmp / "dbus.log").read_text())
        self.bus_address = line
        self.env["DBUS_SESSION_BUS_ADDRESS"] = line

    def add_service(self, name: str, argv: Sequence[str]) -> None:
        """Makes `name` activatable on the session bus, started as `argv`."""
        exec_line = " ".join(_quote_exec(a) for a in argv)
        (self.services / f"{name}.service").write_text(
            f"[D-BUS Service]\nName={name}\nExec={exec_line}\n")
        self._reload_bus()

    def allow_service(self, name: str) -> None:
        """Makes an installed service activatable, as the machine's own session bus would."""
        for folder in ("/usr/local/share/dbus-1/services", "/usr/share/dbus-1/services"):
            source = Path(folder) / f"{name}.service"
            if source.exists():
                shutil.copy(source, self.services / source.name)
                self._reload_bus()
                return
        raise FileNotFoundError(f"no installed D-Bus service {name}")

    def _reload_bus(self) -> None:
        self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                  "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.ReloadConfig"])

    def _start_keyring(self) -> None:
        with open(self.tmp / "keyring.out", "wb") as out, open(self.tmp / "keyring.log", "wb") as log:
            proc = subprocess.Popen(
                ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                env=self.env, start_new_session=True, stdin=subprocess.PIPE, stdout=out, stderr=log)
        self._procs.append(proc)
        assert proc.stdin is not None
        proc.stdin.write(self.keyring_password.encode())
        proc.stdin.close()
        self.wait_for_bus_name("org.freedesktop.secrets")

    # -- helpers for tests -----------------------------------------------------
    def spawn(self, argv: Sequence[str], name: str | None = None, env: dict[str, str] | None = None,
              cwd: str | os.PathLike | None = None) -> App:
        """Starts and tracks a process in the session (own process group)."""
        self._counter += 1
        label = name or f"{Path(argv[0]).name}-{self._counter}"
        out, err = self.tmp / f"{label}.out", self.tmp / f"{label}.err"
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            proc = subprocess.Popen(list(argv), env={**self.env, **(env or {})}, cwd=cwd,
                                    start_new_session=True, stdin=subprocess.DEVNULL,
                                    stdout=stdout, stderr=stderr)
        self._procs.append(proc)
        return App(proc, out, err)

    def start_app(self, *args: str, env: dict[str, str] | None = None,
                  cwd: str | os.PathLike | None = None) -> App:
        """Starts the program with `args`."""
        return self.spawn([str(binary()), *args], name=f"horvant-{self._counter + 1}",
                          env=env, cwd=cwd or self.env["HOME"])

    def run_app(self, *args: str, timeout: float = DEFAULT_TIMEOUT, **kw) -> App:
        """Starts the program and waits for it to end (raises on time-out)."""
        app = self.start_app(*args, **kw)
        app.wait(timeout)
        return app

    def stop_app(self, app: App, timeout: float = 20.0) -> int | None:
        """SIGTERM, then SIGKILL after `timeout` s (its last store write syncs to a disk that
        may be busy); returns the exit status, negative when it had to be killed."""
        self._end_group(app.proc, timeout)
        return app.proc.poll()

    def run(self, argv: Sequence[str], timeout: float = DEFAULT_TIMEOUT,
            check: bool = True) -> subprocess.CompletedProcess:
        """Runs a short tool (xdotool, gdbus, ...) in the session's environment."""
        return subprocess.run(list(argv), env=self.env, timeout=timeout, check=check,
                              capture_output=True, text=True)

    def wait_for_bus_name(self, name: str, timeout: float = DEFAULT_TIMEOUT) -> None:
        self.run(["gdbus", "wait", "--session", "--timeout", str(int(timeout)), name],
                 timeout=timeout + 10)

    # -- windows -----------------------------------------------------------------
    def find_windows(self, title: str, pid: int | None = None, only_visible: bool = False) -> list[int]:
        """Top-level windows whose title is exactly `title`."""
        argv = ["xdotool", "search", "--all"]  # default is any one condition
        if only_visible:
            argv.append("--onlyvisible")
        if pid is not None:
            argv += ["--pid", str(pid)]
        argv += ["--name", f"^{re.escape(title)}$"]
        result = self.run(argv, check=False)
        return [int(w) for w in result.stdout.split()]

    def wait_for_window(self, title: str, pid: int | None = None, mapped: bool = True,
                        timeout: float = DEFAULT_TIMEOUT) -> int:
        """Waits for a window with that title (mapped, unless mapped=False) and returns its id."""
        def probe() -> int | None:
            for wid in self.find_windows(title, pid=pid):
                info = self.window_info(wid)
                if info and (info.mapped or not mapped):
                    return wid
            return None
        return wait_until(probe, timeout, what=f"window {title!r}")

    def window_info(self, wid: int) -> WindowInfo | None:
        result = self.run(["xwininfo", "-id", str(wid)], check=False)
        if result.returncode != 0:
            return None
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s*(.*)$", result.stdout, re.M))
        return WindowInfo(int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                          int(fields["Width"]), int(fields["Height"]), fields["Map State"].strip())

    def window_property(self, wid: int, name: str) -> str:
        return self.run(["xprop", "-id", str(wid), name], check=False).stdout.strip()

    def _client_message(self, wid: int, type_name: str, data: Sequence[int],
                        to_root: bool) -> None:
        from Xlib import X, display as xdisplay
        from Xlib.protocol import event
        d = xdisplay.Display(self.display)
        try:
            window = d.create_resource_object("window", wid)
            message = event.ClientMessage(window=window, client_type=d.intern_atom(type_name),
                                          data=(32, [*data, 0, 0, 0, 0, 0][:5]))
            if to_root:
                # How pagers and panels ask the window manager (EWMH).
                mask = X.SubstructureRedirectMask | X.SubstructureNotifyMask
                d.screen().root.send_event(message, event_mask=mask)
            else:
                window.send_event(message, event_mask=X.NoEventMask)
            # A round trip: the server has handled the request before the
            # connection closes.
            d.sync()
        finally:
            d.close()

    def atom(self, name: str) -> int:
        from Xlib import display as xdisplay
        d = xdisplay.Display(self.display)
        try:
            return d.intern_atom(name)
        finally:
            d.close()

    def cardinals(self, wid: int | None, name: str) -> list[int]:
        """A CARDINAL list property of a window (the root for None); [] when unset."""
        target = ["-root"] if wid is None else ["-id", str(wid)]
        out = self.run(["xprop", *target, name], check=False).stdout
        if "=" not in out:
            return []
        return [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]

    def work_area(self) -> tuple[int, int, int, int]:
        """x, y, width, height of the current desktop's work area."""
        area = self.cardinals(None, "_NET_WORKAREA")
        return tuple(area[:4]) if len(area) >= 4 else (0, 0, *map(int, self.screen.split("x")[:2]))

    def frame_extents(self, wid: int) -> tuple[int, int, int, int]:
        """left, right, top, bottom of the window manager's frame around the window."""
        extents = self.cardinals(wid, "_NET_FRAME_EXTENTS")
        return tuple(extents) if len(extents) == 4 else (0, 0, 0, 0)

    def off_centre(self, wid: int) -> tuple[float, float]:
        """How far the framed window's centre is from the work area's, and how far it
        may be when the program centres its own size and the frame is added
        around it (half the frame's thickness either way)."""
        info = self.window_info(wid)
        left, right, top, bottom = self.frame_extents(wid)
        ax, ay, aw, ah = self.work_area()
        frame_cx = info.x - left + (info.width + left + right) / 2
        frame_cy = info.y - top + (info.height + top + bottom) / 2
        dx = abs(frame_cx - (ax + aw / 2)) - (left + right) / 2
        dy = abs(frame_cy - (ay + ah / 2)) - (top + bottom) / 2
        return dx, dy

    def close_window(self, wid: int) -> None:
        """Sends WM_DELETE_WINDOW straight to the window, as a window manager does."""
        self._client_message(wid, "WM_PROTOCOLS", [self.atom("WM_DELETE_WINDOW"), 0], False)

    def request_close(self, wid: int) -> None:
        """_NET_CLOSE_WINDOW to the window manager: the title bar's close button."""
        self._client_message(wid, "_NET_CLOSE_WINDOW", [0, 2], True)

    def request_state(self, wid: int, action: int, *states: str) -> None:
        """_NET_WM_STATE: action 0 removes, 1 adds, 2 toggles up to two states."""
        atoms = [self.atom(name) for name in states][:2]
        self._client_message(wid, "_NET_WM_STATE", [action, *atoms, *[0] * (2 - len(atoms)), 2],
                             True)

    def minimize(self, wid: int) -> None:
        """WM_CHANGE_STATE to IconicState (ICCCM), as a minimise button does."""
        self._client_message(wid, "WM_CHANGE_STATE", [3], True)

    def ask_until(self, ask: Callable[[], None], done: Callable[[], bool], what: str,
                  timeout: float = DEFAULT_TIMEOUT) -> None:
        """Sends a request (a client message) until its effect shows, asking again
        every 3 s as a user would click again, and says so when it has to."""
        asked = 0

        def effect() -> bool:
            nonlocal asked
            if asked:
                print(f"no effect 3 s after asking for {what}; asking again", file=sys.stderr)
            asked += 1
            ask()
            try:
                return wait_until(done, 3)
            except TimeoutError:
                return False
        wait_until(effect, timeout, interval=0, what=what)

    def hide_by_close(self, wid: int, timeout: float = DEFAULT_TIMEOUT) -> None:
        """Closes the window through the window manager until it is unmapped."""
        if not self.window_manager:
            raise RuntimeError("hide_by_close needs the session's window manager")

        def hidden() -> bool:
            info = self.window_info(wid)
            return info is None or not info.mapped
        self.ask_until(lambda: self.request_close(wid), hidden, "the window to be hidden", timeout)

    def screenshot(self, save_as: str | None = None, window: int | None = None) -> Screenshot:
        """The root window (or one window) as RGB pixels; also saved as PNG when named."""
        target = "root" if window is None else str(window)
        if save_as:
            self.run(["import", "-window", target, str(self.tmp / save_as)])
        data = subprocess.run(["import", "-window", target, "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, check=True,
                              timeout=DEFAULT_TIMEOUT).stdout
        return _parse_ppm(data)


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>{address}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_incoming_unix_fds">250000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_outgoing_unix_fds">250000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_pending_service_starts">10000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
"""


def _quote_exec(arg: str) -> str:
    if re.fullmatch(r"[A-Za-z0-9_./=:,+-]+", arg):
        return arg
    return '"' + re.sub(r'(["`$\\\\])', r"\\\1", arg) + '"'


def _parse_ppm(data: bytes) -> Screenshot:
    tokens: list[bytes] = []
    pos = 0
    while len(tokens) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        tokens.append(data[start:pos])
    if tokens[0] != b"P6" or tokens[3] != b"255":
        raise ValueError("not an 8-bit PPM")
    width, height = int(tokens[1]), int(tokens[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    return Screenshot(width, height, pixels)


def run_tests() -> None:
    """Entry point of a test file: unittest with output that ctest shows."""
    import unittest
    unittest.main(module="__main__", verbosity=2)


if __name__ == "__main__":
    # Smoke check of the harness itself.
    with Session(keyring="--keyring" in sys.argv) as s:
        print("display", s.display, "bus", s.bus_address)
        print(s.screenshot().colours(0, 0, 4, 4))
