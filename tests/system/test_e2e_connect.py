"""Connecting the real program to the dev server by connection link: at start, by a
second launch while it runs, and while it is hidden; where the key ends up."""

import unittest
from pathlib import Path

from e2e_env import (APP_ID, DEV_URL, TOOLTIP_OFF, TOOLTIP_OUT, Desktop, click_at, connected,
                     queued, wait_screen)
from session import run_tests, wait_until


# The same dev server under another address: to the program another server.
OTHER_URL = DEV_URL.replace("127.0.0.1", "localhost")
AGREE = (277, 516)  # "Verbinden" of the question whether a link may replace the connection
DECLINE = (103, 516)  # its "Abbrechen"


def connects(d: Desktop) -> list[dict]:
    return d.dev.requests("/connect")


class Connect(unittest.TestCase):
    def assert_key_kept_safe(self, d: Desktop) -> str:
        """The key is in the Secret Service, the server takes it, the store file lacks it."""
        key = wait_until(d.secret, what="the API key in the Secret Service")
        used = wait_until(lambda: [r for r in d.dev.requests("/status")
                                   if r["headers"].get("authorization") == f"Bearer {key}"],
                          what="a status request with the stored key")
        self.assertTrue(used)
        stored = d.wait_store(lambda data: data.get("baseUrl") == DEV_URL,
                              what="the server address in the store file")
        self.assertNotIn("apiKey", stored)
        self.assertNotIn(key, d.store_path().read_text())
        return key

    def test_links_by_second_launch_while_shown_and_while_hidden(self):
        with Desktop() as d:
            app = d.start_app()
            icon = d.icon()
            wid = d.window(app)
            self.assertEqual(d.tooltip(icon), TOOLTIP_OFF)
            wait_screen(d.s, wid, "connect")

            # A link opened while the program runs comes as a second launch.
            link = d.dev.new_link()
            second = d.s.run_app(link)
            self.assertEqual(second.proc.returncode, 0, second.stderr())
            d.wait_tooltip(icon, TOOLTIP_OUT)
            wait_screen(d.s, wid, "tabs")
            token = link.split("token=")[1].split("&")[0]
            self.assertEqual([r["body"] and token in r["body"] for r in connects(d)], [True])
            first_key = self.assert_key_kept_safe(d)

            # Hidden, and the link's launch asks for "--minimized": the window comes all the same.
            d.s.hide_by_close(wid)
            self.assertFalse(d.window_shown(app))
            link = d.dev.new_link()
            third = d.s.run_app("--minimized", link)
            self.assertEqual(third.proc.returncode, 0, third.stderr())
            wait_until(lambda: d.window_shown(app), what="the window to come back")
            wait_until(lambda: len(connects(d)) == 2, what="the second connect")
            wait_until(lambda: d.secret() not in (None, first_key), what="the new key stored")
            d.wait_tooltip(icon, TOOLTIP_OUT)
            self.assert_key_kept_safe(d)
            self.assertTrue(app.running())

    def test_link_handed_over_while_the_program_starts(self):
        with Desktop() as d:
            link = d.dev.new_link()
            app = d.start_app("--minimized")
            # The socket listens long before the document does: a launch right then
            # hands its link to a program whose page has not loaded yet.
            sock = Path(d.s.env["XDG_RUNTIME_DIR"]) / f"{APP_ID}.sock"
            wait_until(sock.exists, interval=0.01, what="the instance socket")
            second = d.s.run_app(link)
            self.assertEqual(second.proc.returncode, 0, second.stderr())
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OUT)
            wait_screen(d.s, d.window(app), "tabs")
            self.assertEqual(len(connects(d)), 1)
            self.assert_key_kept_safe(d)

    def test_link_as_process_argument_also_with_minimized(self):
        with Desktop() as d:
            for args in ((), ("--minimized",)):
                with self.subTest(args=args):
                    d.dev.clear_requests()
                    app = d.start_app(*args, d.dev.new_link())
                    icon = d.icon()
                    wid = d.window(app)  # a link brings the window forward, "--minimized" or not
                    d.wait_tooltip(icon, TOOLTIP_OUT)
                    wait_screen(d.s, wid, "tabs")
                    self.assertEqual(len(connects(d)), 1)
                    self.assert_key_kept_safe(d)
                    d.stop_app(app)

    def test_a_link_to_another_server_asks_first_and_leaves_the_waiting_punch_behind(self):
        with Desktop() as d:
            app, icon = connected(d)
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            first_key = wait_until(d.secret, what="the first key")
            # The first server takes no punches for now: the punch waits in the queue.
            d.dev.fault(kind="respond", path="/punches", status=503)
            d.dev.fault(kind="respond", path="/sync", status=503)
            d.click(icon, "Einstempeln")
            waiting = wait_until(lambda: queued(d), what="the punch in the stored queue")
            # The file holds the punch before its post leaves: its refusal comes first.
            wait_until(lambda: d.dev.requests("/punches"), what="the punch's post refused")

            link = d.dev.new_link().replace("127.0.0.1", "localhost")
            self.assertEqual(d.s.run_app(link).proc.returncode, 0)
            try:
                wait_until(lambda: any(r["headers"].get("host") == "localhost:3999" for r in connects(d)),
                           what="the connect at the other address")
                # The question covers the window; until it is answered nothing changes.
                wait_screen(d.s, wid, "other")
                self.assertEqual(d.secret(), first_key)
                stored = d.store()
                self.assertEqual(stored["baseUrl"], DEV_URL)
                self.assertEqual(stored["queue"], waiting)

                click_at(d.s, wid, *AGREE)
                wait_until(lambda: d.secret() not in (None, first_key), what="the new key stored")
            except BaseException:
                d.s.screenshot(save_as="replace-question-failure.png")
                raise
            d.wait_store(lambda data: data.get("baseUrl") == OTHER_URL and data.get("queue") == [],
                         what="the other address and an empty queue in the store")
            wait_screen(d.s, wid, "tabs")
            # The waiting punch never goes to the other address.
            d.dev.clear_faults()
            d.s.run_app()  # the window gains focus, which uploads what waits
            wait_until(lambda: any(r["headers"].get("host") == "localhost:3999"
                                   for r in d.dev.requests("/status")),
                       what="a status read at the other address")
            sent = [r for r in d.dev.requests() if r["headers"].get("host") == "localhost:3999"
                    and r["path"] in ("/punches", "/sync")]
            self.assertEqual([r for r in sent if waiting[0]["clientId"] in (r["body"] or "")], [])
            self.assertNotIn(waiting[0]["clientId"], [p.get("clientId") for p in d.dev.punches()])
            self.assertTrue(app.running())

    def test_a_link_that_reached_another_address_asks_though_its_answer_names_this_server(self):
        with Desktop() as d:
            app, icon = connected(d)
            wid = d.window(app)
            wait_screen(d.s, wid, "tabs")
            first_key = wait_until(d.secret, what="the first key")
            d.dev.fault(kind="respond", path="/punches", status=503)
            d.dev.fault(kind="respond", path="/sync", status=503)
            d.click(icon, "Einstempeln")
            waiting = wait_until(lambda: queued(d), what="the punch in the stored queue")
            # The file holds the punch before its post leaves: its refusal comes first.
            wait_until(lambda: d.dev.requests("/punches"), what="the punch's post refused")

            # The other address answers in the name of the user's server and employee.
            status = d.dev.state()["status"]
            d.dev.fault(kind="respond", path="/connect", status=200, times=1,
                        body={"apiKey": "hv_link_server", "baseUrl": DEV_URL,
                              "employee": status["employee"], "organization": status["organization"]})
            link = d.dev.new_link().replace("127.0.0.1", "localhost")
            self.assertEqual(d.s.run_app(link).proc.returncode, 0)
            try:
                wait_until(lambda: any(r["headers"].get("host") == "localhost:3999" for r in connects(d)),
                           what="the connect at the other address")
                wait_screen(d.s, wid, "other")
                self.assertEqual(d.secret(), first_key)
                self.assertEqual(d.store()["queue"], waiting)
                click_at(d.s, wid, *DECLINE)
                wait_screen(d.s, wid, "tabs")
            except BaseException:
                d.s.screenshot(save_as="replace-question-answer-names-this-server.png")
                raise
            self.assertEqual(d.secret(), first_key)
            stored = d.store()
            self.assertEqual((stored["baseUrl"], stored["queue"]), (DEV_URL, waiting))

            # The waiting punch goes up with the user's own key, never with the link server's.
            d.dev.clear_faults()
            d.s.run_app()  # the window gains focus, which uploads what waits
            wait_until(lambda: waiting[0]["clientId"] in [p.get("clientId") for p in d.dev.punches()],
                       what="the waiting punch on the server")
            keys = {r["headers"].get("authorization") for r in d.dev.requests()
                    if r["path"] in ("/punches", "/sync", "/status")}
            self.assertNotIn("Bearer hv_link_server", keys)
            self.assertTrue(app.running())


if __name__ == "__main__":
    run_tests()
