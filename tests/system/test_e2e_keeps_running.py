"""The real program in a few minutes of ordinary use: menu punches every one to
three seconds, the window shown and hidden, idle spells longer than WebKit's
release of its shared script context and replies the server gives only after
such a spell. It keeps running, and what it shows agrees with the server."""

import random
import unittest

from e2e_env import TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OUT, Desktop, connected, queued
from ordinary_use import use
from session import run_tests, wait_until

TOOLTIP_OF = {"out": TOOLTIP_OUT, "in": TOOLTIP_IN, "break": TOOLTIP_BREAK}


class KeepsRunning(unittest.TestCase):
    def test_minutes_of_ordinary_use(self):
        with Desktop() as d:
            app, icon = connected(d, "--minimized")
            figures = use(d, app, icon, seconds=200, rng=random.Random(36))
            print(figures.line())
            self.assertGreater(figures.late, 0, figures.line())
            self.assertGreater(figures.idles, 0, figures.line())
            wait_until(lambda: queued(d) == [], timeout=120, what="every punch sent")
            state = d.dev.state()["status"]["state"]
            d.wait_tooltip(icon, TOOLTIP_OF[state])
            self.assertTrue(app.running())


if __name__ == "__main__":
    run_tests()
