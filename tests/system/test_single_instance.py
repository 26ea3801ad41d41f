"""One instance per user: a second launch hands over and ends; a dead one blocks nothing;
whatever stands in the data folder or the runtime folder, two never run on one store."""

import fcntl
import os
import select
import signal
import socket
import stat
import subprocess
import threading
import time
import unittest
from pathlib import Path

from session import Session, run_tests, wait_until

TITLE = "Horvant"
APP_ID = "app.horvant.desktop"
SOCKET = f"{APP_ID}.sock"
PATIENCE = 10  # seconds a later launch waits for the running one, in all


class SingleInstance(unittest.TestCase):
    def test_second_launch_exits_zero_and_shows_the_first_window(self):
        with Session() as s:
            first = s.start_app("--minimized")
            sock = Path(s.env["XDG_RUNTIME_DIR"]) / SOCKET
            wait_until(sock.exists, what="the instance socket")
            mode = os.lstat(sock)
            self.assertTrue(stat.S_ISSOCK(mode.st_mode))
            self.assertEqual(stat.S_IMODE(mode.st_mode), 0o600)

            second = s.run_app("--minimized", timeout=30)
            self.assertEqual(second.proc.returncode, 0, second.stderr())
            self.assertEqual(s.find_windows(TITLE, pid=second.pid), [])
            wid = s.wait_for_window(TITLE, pid=first.pid)
            self.assertEqual(s.find_windows(TITLE, only_visible=True), [wid])
            self.assertTrue(first.running())

    def test_a_killed_instance_does_not_block_the_next_start(self):
        with Session() as s:
            first = s.start_app()
            s.wait_for_window(TITLE, pid=first.pid)
            sock = Path(s.env["XDG_RUNTIME_DIR"]) / SOCKET
            self.assertTrue(sock.exists())
            os.killpg(os.getpgid(first.pid), signal.SIGKILL)
            first.wait(30)
            wait_until(lambda: not s.find_windows(TITLE, only_visible=True),
                       what="the killed window to go")
            self.assertTrue(sock.exists(), "the stale socket is left behind")

            second = s.start_app()
            s.wait_for_window(TITLE, pid=second.pid)
            self.assertTrue(second.running())
            third = s.run_app(timeout=30)
            self.assertEqual(third.proc.returncode, 0, third.stderr())

    def test_without_runtime_dir_the_socket_lives_in_tmp_with_the_uid(self):
        with Session() as s:
            tmp_sock = Path(f"/tmp/app.horvant.desktop-{os.getuid()}.sock")
            if tmp_sock.exists():
                self.skipTest("another instance of this user uses /tmp")
            env = {"XDG_RUNTIME_DIR": ""}
            first = s.start_app("--minimized", env=env)
            try:
                wait_until(tmp_sock.exists, what="the socket in /tmp")
                self.assertEqual(stat.S_IMODE(os.lstat(tmp_sock).st_mode), 0o600)
                second = s.run_app(env=env, timeout=30)
                self.assertEqual(second.proc.returncode, 0, second.stderr())
                s.wait_for_window(TITLE, pid=first.pid)
            finally:
                code = s.stop_app(first)
            self.assertEqual(code, 0, "the first instance ends cleanly on SIGTERM")
            wait_until(lambda: not tmp_sock.exists(), what="the socket to be removed at exit")

    def test_a_trickling_client_blocks_no_later_launch(self):
        with Session() as s:
            first = s.start_app("--minimized")
            sock = Path(s.env["XDG_RUNTIME_DIR"]) / SOCKET
            wait_until(sock.exists, what="the instance socket")
            hung_up = threading.Event()
            stop = threading.Event()

            def trickle() -> None:
                # Announces a frame of 1000 bytes, then sends one byte a second: never
                # idle long enough for a per-read time-out, never done.
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
                    client.connect(str(sock))
                    client.sendall(b"\0\0\x03\xe8{")
                    while not stop.is_set():
                        readable, _, _ = select.select([client], [], [], 1.0)
                        try:
                            if readable:
                                if client.recv(1) == b"":
                                    hung_up.set()
                                    return
                            else:
                                client.send(b" ")
                        except OSError:
                            hung_up.set()
                            return

            clients = [threading.Thread(target=trickle, daemon=True) for _ in range(3)]
            for client in clients:
                client.start()
            try:
                second = s.run_app(timeout=60)
                self.assertEqual(second.proc.returncode, 0, second.stderr())
                s.wait_for_window(TITLE, pid=first.pid)
                wait_until(hung_up.is_set, what="the trickling client to be cut off")
            finally:
                stop.set()
                for client in clients:
                    client.join(10)
            self.assertTrue(first.running())

    def test_arguments_too_long_to_hand_over_end_the_launch_with_its_reason(self):
        with Session() as s:
            first = s.start_app("--minimized")
            sock = Path(s.env["XDG_RUNTIME_DIR"]) / SOCKET
            wait_until(sock.exists, what="the instance socket")
            second = s.run_app("x" * 70_000, timeout=30)
            self.assertEqual(second.proc.returncode, 1, second.stderr())
            self.assertIn("too long to hand over", second.stderr())
            self.assertEqual(s.find_windows(TITLE, pid=second.pid), [])
            self.assertTrue(first.running())
            # The running one is unharmed: a proper launch still hands over.
            third = s.run_app(timeout=30)
            self.assertEqual(third.proc.returncode, 0, third.stderr())
            s.wait_for_window(TITLE, pid=first.pid)

    def test_whatever_holds_the_lock_name_in_tmp_one_process_runs_the_clock(self):
        uid = os.getuid()
        lock = Path(f"/tmp/{APP_ID}-{uid}.lock")
        if os.path.lexists(lock) or os.path.lexists(f"/tmp/{APP_ID}-{uid}.sock"):
            self.skipTest("another instance of this user uses /tmp")

        def link(s: Session) -> None:
            target = s.tmp / "lock-target"
            target.write_text("")
            os.symlink(target, lock)

        def other_users_file(s: Session) -> None:
            lock.write_text("")
            os.chown(lock, 65534, 65534)

        cases = [("a link", link)]
        if os.getuid() == 0:
            cases.append(("another user's file", other_users_file))
        for name, make in cases:
            with self.subTest(name), Session() as s:
                make(s)
                env = {"XDG_RUNTIME_DIR": ""}
                try:
                    first = s.start_app(env=env)
                    s.wait_for_window(TITLE, pid=first.pid)
                    second = s.run_app(env=env, timeout=PATIENCE + 30)
                    self.assertEqual(second.proc.returncode, 1, second.stderr())
                    data = Path(s.env["XDG_DATA_HOME"]) / APP_ID
                    self.assertIn(f"another instance runs on {data}", second.stderr())
                    self.assertEqual(s.find_windows(TITLE, pid=second.pid), [])
                    self.assertTrue(first.running())
                    self.assertIn("cannot hand over to this instance", first.stderr())
                finally:
                    lock.unlink()

    def test_a_second_launch_waits_ten_seconds_in_all(self):
        with Session() as s:
            # A stand-in for a running instance that is slow to accept and never answers.
            data = Path(s.env["XDG_DATA_HOME"]) / APP_ID
            data.mkdir(mode=0o700, parents=True)
            runtime = Path(s.env["XDG_RUNTIME_DIR"])
            locks = [open(data / "instance.lock", "w"), open(runtime / f"{APP_ID}.lock", "w")]
            for held in locks:
                fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(str(runtime / SOCKET))
            listener.listen(0)
            # The backlog's one place is taken: the launch's connect waits until the
            # stand-in accepts once, 4 s on; the launch then waits for an answer, and a
            # second connect would wait on the full backlog again.
            filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            filler.connect(str(runtime / SOCKET))
            accepted = []
            timer = threading.Timer(4, lambda: accepted.append(listener.accept()))
            try:
                began = time.monotonic()
                timer.start()
                second = s.run_app(timeout=60)
                took = time.monotonic() - began
            finally:
                timer.cancel()
                for sock, _ in accepted:
                    sock.close()
                for closable in (filler, listener, *locks):
                    closable.close()
            self.assertEqual(second.proc.returncode, 1, second.stderr())
            self.assertIn("did not take the hand-over", second.stderr())
            self.assertLess(took, PATIENCE + 2, "connect, send and answer share one deadline")

    def test_whatever_stands_in_the_folders_no_second_instance_runs_on_the_store(self):
        root = os.getuid() == 0

        def guard(case: dict) -> Path:
            return case["data"] / "instance.lock"

        def folder(case: dict) -> None:
            guard(case).mkdir()

        def link(case: dict) -> None:
            target = case["base"] / "elsewhere"
            target.write_text("")
            os.symlink(target, guard(case))

        def unlockable(case: dict) -> None:
            guard(case).write_text("")
            if root:
                os.chown(guard(case), 65534, 65534)
            else:
                guard(case).chmod(0o400)

        def read_only(case: dict) -> None:
            if root:  # a folder's mode does not hold root back; the immutable flag does
                subprocess.run(["chattr", "+i", str(case["data"])], check=True)
                case["cleanup"] = lambda: subprocess.run(["chattr", "-i", str(case["data"])])
            else:
                case["data"].chmod(0o500)
                case["cleanup"] = lambda: case["data"].chmod(0o700)

        def no_lock_file(case: dict) -> None:
            link(case)
            os.symlink(case["base"] / "elsewhere", case["runtime"] / f"{APP_ID}.lock")

        def not_our_socket(case: dict) -> None:
            (case["runtime"] / SOCKET).write_text("")

        # The name, the fault, whether the second launch comes from another login (a
        # runtime folder of its own), and the path the first one names as not ours.
        table = [
            ("instance.lock is a folder", folder, True, None),
            ("instance.lock is a link", link, True, None),
            ("instance.lock cannot be locked", unlockable, True, None),
            ("the data folder is read-only", read_only, True, None),
            ("neither lock file can be opened", no_lock_file, False, f"{APP_ID}.lock"),
            ("the socket's name is not a socket of ours", not_our_socket, False, SOCKET),
        ]
        with Session() as s:
            cases = []
            try:
                for i, (name, fault, other_login, named) in enumerate(table):
                    base = s.tmp / f"case-{i}"
                    dirs = {key: base / key.lower() for key in
                            ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "OTHER_RUNTIME_DIR")}
                    for path in dirs.values():
                        path.mkdir(mode=0o700, parents=True)
                    data = dirs["XDG_DATA_HOME"] / APP_ID
                    data.mkdir(mode=0o700)
                    env = {key: str(path) for key, path in dirs.items() if key.startswith("XDG_")}
                    case = {"name": name, "base": base, "data": data, "env": env,
                            "runtime": dirs["XDG_RUNTIME_DIR"], "named": named,
                            "other_login": other_login,
                            "second_env": {**env, "XDG_RUNTIME_DIR": str(dirs["OTHER_RUNTIME_DIR"])}
                            if other_login else env}
                    cases.append(case)
                    fault(case)
                    case["first"] = s.start_app(env=env)
                for case in cases:
                    s.wait_for_window(TITLE, pid=case["first"].pid)
                # All second launches at once: each waits for a hand-over in vain.
                for case in cases:
                    case["second"] = s.start_app(env=case["second_env"])
                for case in cases:
                    with self.subTest(case["name"]):
                        second, first = case["second"], case["first"]
                        second.wait(PATIENCE + 60)
                        self.assertEqual(second.proc.returncode, 1, second.stderr())
                        self.assertIn(f"another instance runs on {case['data']}", second.stderr())
                        self.assertEqual(s.find_windows(TITLE, pid=second.pid), [])
                        self.assertTrue(first.running(), first.stderr())
                        if case["named"]:
                            self.assertIn(f"{case['runtime'] / case['named']} is not ours to use",
                                          first.stderr())
                        else:
                            # The first still takes the hand-over of a launch of its own login.
                            third = s.run_app(env=case["env"], timeout=30)
                            self.assertEqual(third.proc.returncode, 0, third.stderr())
            finally:
                for case in cases:
                    if "cleanup" in case:
                        case["cleanup"]()


if __name__ == "__main__":
    run_tests()
