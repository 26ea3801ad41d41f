"""The clock against the server's status while punches wait, and with a device
clock that runs behind the server's: the real program from the status menu
against the dev server."""

import unittest

from e2e_env import TOOLTIP_BREAK, TOOLTIP_IN, TOOLTIP_OUT, Desktop, connected, focus
from session import run_tests, wait_until

MENU_OUT = {"Einstempeln": True, "Ausstempeln": False, "Pause beginnen": False}
MENU_IN = {"Einstempeln": False, "Ausstempeln": True, "Pause beginnen": True}


class WaitingStatus(unittest.TestCase):
    def test_a_clock_behind_the_server_and_a_status_read_while_a_post_is_open(self):
        with Desktop() as d:
            # The device's clock runs 10 minutes behind: the server moves its punches by that.
            d.dev.control("POST", "/clock", {"offsetSeconds": 600})
            app, icon = connected(d)

            # Each punch comes after the last one on the server's clock too, so none is refused
            # as earlier than the one before.
            steps = [("Einstempeln", TOOLTIP_IN, "clock_in"), ("Pause beginnen", TOOLTIP_BREAK, "break_start"),
                     ("Pause beenden", TOOLTIP_IN, "break_end"), ("Ausstempeln", TOOLTIP_OUT, "clock_out")]
            for number, (choice, tooltip, kind) in enumerate(steps, 1):
                d.click(icon, choice)
                taken = wait_until(lambda: len(d.dev.punches()) >= number and d.dev.punches(),
                                   what=f"the server to take {kind}")
                self.assertEqual([p["type"] for p in taken][-1], kind)
                self.assertTrue(taken[-1]["applied"], taken[-1])
                self.assertIsNotNone(taken[-1]["correctedAt"], taken[-1])
                # Its verdict has come (the punch has left the stored queue): the punch is done.
                d.wait_store(lambda data: data.get("queue") == [], what="the verdict")
                d.wait_tooltip(icon, tooltip)
            d.wait_menu(icon, MENU_OUT)

            # A clock-in whose post the server holds without an answer, and a server that answers
            # every upload for none of its punches with the status it had before the clock-in: so
            # whether the post is still open or has given up and left the punch queued, every status
            # the program reads from here on is one that does not know the clock-in.
            before = d.dev.state()["status"]
            d.dev.fault(kind="hang", method="POST", path="/punches", times=1)
            d.dev.fault(kind="respond", method="POST", path="/sync", status=200,
                        body={"results": [], "status": before})
            posts = len(d.dev.requests("/punches"))
            d.click(icon, "Einstempeln")
            d.wait_tooltip(icon, TOOLTIP_IN)
            wait_until(lambda: len(d.dev.requests("/punches")) > posts, what="the clock-in's post")
            synced = d.store()["clock"]["serverSyncedAt"]

            # The window's focus (or else the minute's timer) runs an upload and a status read.
            wid = d.window(app)
            d.s.hide_by_close(wid)
            d.s.run_app()  # a second launch shows and focuses the window
            focus(d.s, wid)
            after = d.wait_store(lambda data: data["clock"]["serverSyncedAt"] != synced, timeout=150,
                                 what="a status read applied")
            self.assertEqual(d.dev.state()["status"]["state"], "out")
            self.assertEqual(after["clock"]["status"], "in")
            self.assertEqual(d.tooltip(icon), TOOLTIP_IN)
            menu = d.menu(icon)
            self.assertEqual({k: menu.get(k) for k in MENU_IN}, MENU_IN)

            # The server answers again: once the post gives up, the clock-in goes up once with the
            # next upload, and the server's status then says the same.
            d.dev.clear_faults()
            wait_until(lambda: [p["type"] for p in d.dev.punches()][4:] == ["clock_in"], timeout=180,
                       what="the clock-in to reach the server")
            d.wait_store(lambda data: data.get("queue") == [], what="an empty queue")
            self.assertEqual(d.dev.state()["status"]["state"], "in")
            d.wait_tooltip(icon, TOOLTIP_IN)
            d.wait_menu(icon, MENU_IN)


if __name__ == "__main__":
    run_tests()
