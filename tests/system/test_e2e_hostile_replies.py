"""The real program through a run of hostile replies from its server, one after
another, to its status reads and punch posts (the reads made by menu punches and
by showing the window), ending in a brotli bomb: it keeps running, and once the
server answers properly again every punch goes up and the status icon agrees
with the server."""

import random
import unittest

from e2e_env import TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OUT, Desktop, queued
from hostile_server import HostileServer
from ordinary_use import Figures, check_running, ends_said, punch, show_and_hide
from session import run_tests, wait_until

TOOLTIP_OF = {"out": TOOLTIP_OUT, "in": TOOLTIP_IN, "break": TOOLTIP_BREAK}


class HostileReplies(unittest.TestCase):
    def test_a_run_of_hostile_replies_then_a_brotli_bomb(self):
        rng = random.Random(28)
        with Desktop() as d, HostileServer() as server:
            app = d.start_app("--minimized", server.link(d.dev.new_link()))
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OUT)
            figures = Figures()
            server.running = True
            while not server.done:
                asked = len(server.served)
                # A menu punch reads the status first; showing the window reads it too.
                with ends_said(app, figures):
                    if rng.random() < 0.7:
                        punch(d, icon, rng, figures)
                    else:
                        show_and_hide(d, app, icon, figures, rng)
                wait_until(lambda: len(server.served) > asked or not app.running(), timeout=120,
                           what=f"the reply after {server.served[-1:]}")
                check_running(app, figures)
                if server.served[-1].startswith("a 401"):
                    # A refused key: the user connects again with a new link.
                    d.s.run_app("--minimized", server.link(d.dev.new_link()))
                    d.wait_tooltip(icon, TOOLTIP_OF[d.dev.state()["status"]["state"]], timeout=60)
            print("served:", ", ".join(server.served))
            server.running = False

            # Properly answered again: the program still punches, and uploads what waits.
            punch(d, icon, rng, figures)
            wait_until(lambda: queued(d) == [] or not app.running(), timeout=180,
                       what="every punch sent")
            check_running(app, figures)
            d.wait_tooltip(icon, TOOLTIP_OF[d.dev.state()["status"]["state"]])


if __name__ == "__main__":
    run_tests()
