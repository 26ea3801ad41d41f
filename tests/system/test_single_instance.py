"""One instance per user: a second launch hands over and ends; a dead one blocks nothing."""

import os
import signal
import stat
import time
import unittest
from pathlib import Path

from session import Session, run_tests, wait_until

TITLE = "Horvant"
SOCKET = "app.horvant.desktop.sock"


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


if __name__ == "__main__":
    run_tests()
