"""Ordinary use of the real program, as a user at a desk would make it: a punch from
the status menu every one to three seconds, the window shown from the menu and
hidden with Ctrl+W, idle spells longer than the ten seconds after which WebKit lets
its shared script context go, and now and then a punch or a status read that the
server answers only after such a spell, so that the reply reaches the page late.

    with Desktop() as d:
        app, icon = connected(d)
        figures = use(d, app, icon, seconds=180, rng=random.Random(7))

`use` raises ProgramEnded as soon as the program is gone, with its exit status and
the end of its standard error; otherwise it returns what it did.
"""

from __future__ import annotations

import random
import time
from contextlib import contextmanager
from dataclasses import dataclass, field

from e2e_env import Desktop, click_at, focus, keys
from session import App, wait_until

PUNCHES = ("Einstempeln", "Ausstempeln", "Pause beginnen", "Pause beenden")
# Longer than the ten idle seconds after which WebKit drops its shared script context.
IDLE_RANGE = (12.0, 20.0)
LATE_MS = 12_000


class ProgramEnded(AssertionError):
    pass


@dataclass
class Figures:
    seconds: float = 0.0
    punches: int = 0
    shows: int = 0
    idles: int = 0
    late: int = 0
    kinds: list[str] = field(default_factory=list)

    def line(self) -> str:
        return (f"{self.seconds:.0f} s: {self.punches} menu punches, {self.shows} show/hide, "
                f"{self.idles} idle spells, {self.late} late answers")


@contextmanager
def ends_said(app: App, figures: Figures):
    """A step that fails because the program is gone (its window, its status icon)
    fails as ProgramEnded; a crash takes a moment to end the process."""
    try:
        yield
    except ProgramEnded:
        raise
    except Exception:
        try:
            wait_until(lambda: not app.running(), timeout=10, what="the program to end")
        except TimeoutError:
            pass
        check_running(app, figures)
        raise


def check_running(app: App, figures: Figures) -> None:
    if app.running():
        return
    code = app.wait(5)
    tail = "\n".join(app.stderr().splitlines()[-15:])
    raise ProgramEnded(f"the program ended after {figures.line()} with status {code}:\n{tail}")


def pause(app: App, figures: Figures, seconds: float) -> None:
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        check_running(app, figures)
        time.sleep(min(0.5, max(0.0, end - time.monotonic())))


def punch(d: Desktop, icon, rng: random.Random, figures: Figures) -> None:
    offered = [label for label, enabled in d.menu(icon).items() if enabled and label in PUNCHES]
    if not offered:
        return
    choice = rng.choice(offered)
    d.click(icon, choice)
    figures.punches += 1
    figures.kinds.append(choice)


# The tab bar's three tabs, in window coordinates: "Stempeln", "Heute", "Einstellungen".
TABS = ((63, 530), (190, 530), (316, 530))


def show_and_hide(d: Desktop, app: App, icon, figures: Figures, rng: random.Random | None = None) -> None:
    d.click(icon, "Horvant öffnen")
    wid = d.window(app)
    pause(app, figures, 1.0)
    # A look at a tab or two (today's list and the week load from the server).
    for _ in range(rng.randint(0, 3) if rng else 0):
        click_at(d.s, wid, *rng.choice(TABS))
        pause(app, figures, rng.uniform(0.5, 2.5))
    focus(d.s, wid)
    keys(d.s, "ctrl+w")
    wait_until(lambda: not d.window_shown(app) or not app.running(), what="the window to hide")
    figures.shows += 1


def use(d: Desktop, app: App, icon, seconds: float, rng: random.Random) -> Figures:
    figures = Figures()
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        check_running(app, figures)
        with ends_said(app, figures):
            roll = rng.random()
            if roll < 0.62:
                punch(d, icon, rng, figures)
                pause(app, figures, rng.uniform(1.0, 3.0))
            elif roll < 0.86:
                show_and_hide(d, app, icon, figures, rng)
            elif roll < 0.94:
                figures.idles += 1
                pause(app, figures, rng.uniform(*IDLE_RANGE))
            else:
                # The next punch's post, or the next status read, is answered only after
                # WebKit has let its script context go; the user goes on meanwhile.
                if rng.random() < 0.5:
                    d.dev.fault(kind="delay", method="POST", path="/punches", delayMs=LATE_MS, times=1)
                    punch(d, icon, rng, figures)
                else:
                    d.dev.fault(kind="delay", method="GET", path="/status", delayMs=LATE_MS, times=1)
                    show_and_hide(d, app, icon, figures, rng)
                figures.late += 1
                pause(app, figures, rng.uniform(1.0, 3.0))
        figures.seconds = time.monotonic() - start
    check_running(app, figures)
    return figures
