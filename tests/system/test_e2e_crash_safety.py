"""The store file of the real program when it is killed: kill -9 at random moments
during a run of punches never leaves an unreadable file and never loses a punch
that had time to be written; SIGTERM, SIGHUP and SIGINT write what is still pending;
a punch whose post is still open outlives the end of the process and reaches the
server once."""

import json
import os
import random
import signal
import sys
import time
import unittest

from e2e_env import TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OUT, Desktop, connected
from session import run_tests, wait_until

# The store writes 500 ms after the last change of a burst. On top of that the
# timer, the bridge and a durable write on a busy shared disk get this much.
WRITE_DELAY = 0.5
ALLOWANCE = 0.7

NEXT = {  # what the menu offers next, by tooltip: (choice, tooltip after it)
    TOOLTIP_OUT: [("Einstempeln", TOOLTIP_IN)],
    TOOLTIP_IN: [("Pause beginnen", TOOLTIP_BREAK), ("Ausstempeln", TOOLTIP_OUT)],
    TOOLTIP_BREAK: [("Pause beenden", TOOLTIP_IN)],
}
KIND = {"Einstempeln": "clock_in", "Ausstempeln": "clock_out", "Pause beginnen": "break_start",
        "Pause beenden": "break_end"}


def read_store(d: Desktop) -> dict:
    """The file must always parse: a kill may only leave the old or the new one."""
    text = d.store_path().read_text()
    try:
        data = json.loads(text)
    except ValueError as error:
        raise AssertionError(f"unreadable store file ({error}): {text[:400]!r}") from None
    assert isinstance(data, dict), data
    return data


def queue_of(data: dict) -> list[dict]:
    queue = data.get("queue", [])
    assert isinstance(queue, list), queue
    for punch in queue:
        assert set(punch) >= {"clientId", "type", "at"}, punch
    return queue


class CrashSafety(unittest.TestCase):
    def punch(self, d: Desktop, icon, rng: random.Random) -> tuple[str, float, float]:
        """One menu punch chosen by the state shown; (kind, clicked at, seen at)."""
        choice, after = rng.choice(NEXT[d.tooltip(icon)])
        clicked = time.monotonic()
        d.click(icon, choice)
        d.wait_tooltip(icon, after)
        return KIND[choice], clicked, time.monotonic()

    def test_kill_9_during_punches_keeps_a_readable_file_and_every_written_punch(self):
        seed = int(os.environ.get("HORVANT_E2E_SEED", time.time()))
        rng = random.Random(seed)
        with Desktop() as d:
            app = d.start_app(d.dev.new_link())
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OUT)
            d.dev.fault(kind="drop")  # offline: every punch waits in the queue
            kept: list[dict] = []
            for round_number in range(4):
                with self.subTest(round=round_number, seed=seed):
                    done = []
                    for _ in range(rng.randint(2, 4)):
                        time.sleep(rng.uniform(0.05, 1.5))
                        done.append(self.punch(d, icon, rng))
                    time.sleep(rng.uniform(0.0, 1.5))
                    killed = time.monotonic()
                    os.kill(app.pid, signal.SIGKILL)
                    app.wait(30)

                    queue = queue_of(read_store(d))
                    # The file holds what it held before and then this round's punches in order.
                    self.assertEqual(queue[:len(kept)], kept, f"seed {seed}")
                    added = [p["type"] for p in queue[len(kept):]]
                    self.assertEqual(added, [kind for kind, _, _ in done][:len(added)],
                                     f"seed {seed}")
                    # A punch followed by enough quiet before the next change is on disk.
                    quiet_until = [clicked for _, clicked, _ in done[1:]] + [killed]
                    must = [i for i, ((_, _, seen), until) in enumerate(zip(done, quiet_until))
                            if until - seen > WRITE_DELAY + ALLOWANCE]
                    if must:
                        self.assertGreater(len(added), must[-1],
                                           f"seed {seed}: punch {must[-1]} of {done} lost")
                    print(f"round {round_number}: {len(done)} punches, {len(added)} on disk, "
                          f"{len(must)} had to be", file=sys.stderr)
                    kept = queue

                    app = d.start_app("--minimized")
                    icon = d.icon()
                    wait_until(lambda: d.tooltip(icon) in NEXT, what="the restored clock")

            # Back online, the server gets exactly what the file kept, once each, in order.
            d.dev.clear_faults()
            d.s.run_app()  # shows and focuses the window: a trigger of the upload
            wait_until(lambda: queue_of(read_store(d)) == [], timeout=150,
                       what="the queue to be uploaded")
            self.assertEqual([p["clientId"] for p in d.dev.punches()],
                             [p["clientId"] for p in kept], f"seed {seed}")

    def test_sigterm_sighup_and_sigint_write_what_is_pending(self):
        rng = random.Random(1)
        with Desktop() as d:
            app = d.start_app(d.dev.new_link())
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OUT)
            d.dev.fault(kind="drop")
            expected: list[str] = []
            for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                kind, _, _ = self.punch(d, icon, rng)
                expected.append(kind)
                shown = d.tooltip(icon)
                time.sleep(0.1)  # let the queue's write request reach the shell; far below the delay
                os.kill(app.pid, signum)
                self.assertEqual(app.wait(30), 0, signum.name)
                self.assertEqual([p["type"] for p in queue_of(read_store(d))], expected)
                app = d.start_app("--minimized")
                icon = d.icon()
                d.wait_tooltip(icon, shown)  # the clock came back with the queue

    def test_a_signal_the_moment_the_tooltip_turns_finds_the_punch_in_the_store(self):
        # The server holds each post open, so the punch can only outlive the process in the file.
        with Desktop() as d:
            app, icon = connected(d)
            d.dev.fault(kind="hang", method="POST", path="/punches")
            for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(signum.name):
                    choice, shown = NEXT[d.tooltip(icon)][-1]  # Einstempeln or Ausstempeln
                    before = d.tooltip(icon)
                    d.click(icon, choice)
                    # The tooltip read as fast as D-Bus answers; the signal follows the first turn.
                    wait_until(lambda: d.tooltip(icon) != before, interval=0.001,
                               what="the tooltip to turn")
                    os.kill(app.pid, signum)
                    self.assertEqual(app.wait(30), 0, signum.name)
                    self.assertEqual([p["type"] for p in queue_of(read_store(d))], [KIND[choice]])

                    app = d.start_app("--minimized")
                    icon = d.icon()
                    d.wait_tooltip(icon, shown)
                    # Uploaded by the restart (only the post is held), so the next round starts empty.
                    wait_until(lambda: queue_of(read_store(d)) == [], what="the queue to be uploaded")

    def test_a_punch_whose_post_is_open_outlives_the_end_of_the_process(self):
        ends = [  # how the process is ended while the server holds the punch's post, exit status
            ("SIGTERM", lambda d, app, icon: os.kill(app.pid, signal.SIGTERM), 0),
            ("SIGINT", lambda d, app, icon: os.kill(app.pid, signal.SIGINT), 0),
            ("SIGHUP", lambda d, app, icon: os.kill(app.pid, signal.SIGHUP), 0),
            ("Beenden", lambda d, app, icon: d.click(icon, "Beenden"), 0),
            ("kill -9", lambda d, app, icon: os.kill(app.pid, signal.SIGKILL), -signal.SIGKILL),
        ]
        with Desktop() as d:
            app, icon = connected(d)
            d.dev.fault(kind="hang", method="POST", path="/punches")
            kept: list[str] = []
            for name, end, status in ends:
                with self.subTest(name):
                    choice, shown = NEXT[d.tooltip(icon)][-1]  # Einstempeln or Ausstempeln
                    d.click(icon, choice)
                    d.wait_tooltip(icon, shown)
                    time.sleep(2)  # the post is on its way and gets no answer
                    end(d, app, icon)
                    self.assertEqual(app.wait(30), status)
                    queue = queue_of(read_store(d))
                    self.assertEqual([p["type"] for p in queue], [KIND[choice]])
                    kept.append(queue[0]["clientId"])

                    # The restart shows the punch and uploads it (only the post hangs).
                    app = d.start_app("--minimized")
                    icon = d.icon()
                    d.wait_tooltip(icon, shown)
                    wait_until(lambda: queue_of(read_store(d)) == [], what="the queue to be uploaded")
                    d.wait_tooltip(icon, shown)
            # Each once, in order, although the first of each was posted before.
            self.assertEqual([p["clientId"] for p in d.dev.punches()], kept)
            self.assertTrue(all(p["applied"] for p in d.dev.punches()), d.dev.punches())


if __name__ == "__main__":
    run_tests()
