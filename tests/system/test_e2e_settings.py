"""The settings screen of the real program, clicked with the pointer: start at
login, always on top and opening the web app, each observed where the desktop
sees it (the autostart folder, the window's state as the window manager keeps
it, the default browser).

The window has a fixed size of 380x560 and the screen a fixed layout, so the
controls are clicked at coordinates read off screenshots of it; every click is
checked by its effect outside the program, and a screenshot is saved on failure."""

import shlex
import unittest
from pathlib import Path

from e2e_env import DEV_URL, TOOLTIP_OUT, Desktop, click_at, connected, wait_screen
from session import binary, run_tests, wait_until

SETTINGS_TAB = (316, 530)
AUTOSTART_SWITCH = (338, 204)
ON_TOP_SWITCH = (338, 262)
WEB_APP_LINK = (71, 488)
SWITCH_OFF_KNOB = (328, 204, (154, 154, 162))  # the grey knob at the left of an off switch


def settings(d: Desktop) -> dict:
    data = d.store() or {}
    return data.get("settings") or {}


class Settings(unittest.TestCase):
    def open_settings(self, d: Desktop, wid: int) -> None:
        wait_screen(d.s, wid, "tabs")
        click_at(d.s, wid, *SETTINGS_TAB)
        x, y, colour = SWITCH_OFF_KNOB
        wait_until(lambda: d.s.screenshot(window=wid).pixel(x, y) == colour,
                   what="the settings screen")

    def test_start_at_login_always_on_top_and_web_app(self):
        with Desktop() as d:
            app = d.start_app(d.dev.new_link())
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OUT)
            wid = d.window(app)
            try:
                self.open_settings(d, wid)
                entry = Path(d.s.env["XDG_CONFIG_HOME"]) / "autostart" / "Horvant.desktop"

                # Start at login: the entry appears, starting this executable minimised.
                click_at(d.s, wid, *AUTOSTART_SWITCH)
                wait_until(entry.exists, what="the autostart entry")
                lines = dict(line.split("=", 1) for line in entry.read_text().splitlines()
                             if "=" in line)
                self.assertEqual(lines.get("Type"), "Application")
                self.assertEqual(shlex.split(lines["Exec"]),
                                 [str(binary().resolve()), "--minimized"])
                wait_until(lambda: settings(d).get("autostart") is True,
                           what="autostart stored as on")
                click_at(d.s, wid, *AUTOSTART_SWITCH)
                wait_until(lambda: not entry.exists(), what="the autostart entry to go")
                wait_until(lambda: settings(d).get("autostart") is False,
                           what="autostart stored as off")

                # Always on top: the window manager keeps the shown window above, and
                # lets it go again.
                def above() -> bool:
                    return "_NET_WM_STATE_ABOVE" in d.s.window_property(wid, "_NET_WM_STATE")
                for on in (True, False, True):
                    click_at(d.s, wid, *ON_TOP_SWITCH)
                    wait_until(lambda: above() == on,
                               what=f"_NET_WM_STATE_ABOVE {'set' if on else 'cleared'}")
                    wait_until(lambda: settings(d).get("alwaysOnTop") is on,
                               what=f"always on top stored as {on}")

                # "Web-App öffnen": the default browser gets the server's address.
                click_at(d.s, wid, *WEB_APP_LINK)
                opened = wait_until(d.opened, what="the browser to be asked")
                self.assertEqual([url.rstrip("/") for url in opened], [DEV_URL])
                # It starts with the desktop's environment, not with what the program
                # set for its own web process.
                browser_env = d.opened_environment()
                self.assertEqual(browser_env.get("HOME"), d.s.env["HOME"])
                self.assertFalse("JSC_customFullGCCallbackBailThreshold" in browser_env,
                                 "the browser inherits the web process's own setting")
            except BaseException:
                d.s.screenshot(save_as="settings-failure.png")
                raise

            # The setting holds across a start: a window shown later carries the state.
            d.stop_app(app)
            app = d.start_app("--minimized")
            # Boot asks for always on top before it reports the clock to the status icon.
            d.wait_tooltip(d.icon(), TOOLTIP_OUT)
            d.s.run_app()
            wid = d.window(app)
            wait_until(lambda: "_NET_WM_STATE_ABOVE" in d.s.window_property(wid, "_NET_WM_STATE"),
                       what="_NET_WM_STATE_ABOVE on the window")

    def test_always_on_top_follows_the_setting_across_hide_show_minimise_and_restart(self):
        with Desktop() as d:
            app, icon = connected(d)
            wid = d.window(app)

            def above() -> bool:
                return "_NET_WM_STATE_ABOVE" in d.s.window_property(wid, "_NET_WM_STATE")

            def back_from_the_menu() -> None:
                d.s.hide_by_close(wid)
                d.click(icon, "Horvant öffnen")

            def back_from_the_icon() -> None:
                d.s.hide_by_close(wid)
                icon.activate()

            def restored_from_minimised() -> None:
                d.s.ask_until(lambda: d.s.minimize(wid),
                              lambda: "_NET_WM_STATE_HIDDEN" in d.s.window_property(wid, "_NET_WM_STATE"),
                              "the minimised window")
                icon.activate()

            def check_every_way_back(on: bool) -> None:
                for way in (back_from_the_menu, back_from_the_icon, restored_from_minimised):
                    way()
                    d.s.wait_for_window("Horvant", pid=app.pid)
                    wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in d.s.window_property(
                        wid, "_NET_WM_STATE"), what=f"the window back ({way.__name__})")
                    wait_until(lambda: above() == on,
                               what=f"above {on} after {way.__name__}")
            try:
                self.open_settings(d, wid)
                click_at(d.s, wid, *ON_TOP_SWITCH)
                wait_until(lambda: settings(d).get("alwaysOnTop") is True, what="stored as on")
                check_every_way_back(True)

                # Started with the setting on, then switched off: it stays off.
                d.stop_app(app)
                app = d.start_app("--minimized")
                icon = d.icon()
                d.wait_tooltip(icon, TOOLTIP_OUT)
                d.click(icon, "Horvant öffnen")
                wid = d.window(app)
                wait_until(above, what="above after the restart")
                self.open_settings(d, wid)
                click_at(d.s, wid, *ON_TOP_SWITCH)
                wait_until(lambda: settings(d).get("alwaysOnTop") is False, what="stored as off")
                wait_until(lambda: not above(), what="not above once switched off")
                check_every_way_back(False)
            except BaseException:
                d.s.screenshot(save_as="on-top-failure.png")
                raise


if __name__ == "__main__":
    run_tests()
