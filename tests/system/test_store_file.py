"""The store file of the real program when it is damaged or cannot be written.

Unreadable files (truncated, an array, a folder, nested 100,000 levels deep, a FIFO, 1 GiB) leave
the program running with the file untouched, and the window says what is wrong and
where; values of the wrong type read as their defaults and keep what is readable,
and queued punches it cannot read stay in the file;
a write that fails (a read-only data folder) is told, and the punch reaches the
file once the folder can be written again."""

import json
import os
import shutil
import stat
import subprocess
import sys
import unittest
import uuid
from datetime import datetime, timezone
from pathlib import Path

# A read-only folder stops root only as a read-only mount: run in a mount namespace of our own.
if os.geteuid() == 0 and os.environ.get("HORVANT_OWN_MOUNTS") != "1":
    os.environ["HORVANT_OWN_MOUNTS"] = "1"
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private",
                          sys.executable, os.path.abspath(__file__), *sys.argv[1:]])

sys.path.insert(0, os.path.dirname(__file__))
from e2e_env import APP_ID, TITLE, TOOLTIP_IN, TOOLTIP_OUT, Desktop, keys, wait_screen  # noqa: E402
from service_probe import probe_binary  # noqa: E402
from session import Session, run_tests, wait_until  # noqa: E402

PAGE_TEXT = os.path.join(os.path.dirname(__file__), "page_text.js")
SETTING_FAILURES = os.path.join(os.path.dirname(__file__), "page_setting_failures.js")
HEADING = "Gespeicherte Daten nicht lesbar"


def nested(levels: int) -> str:
    return '{"clock":' + "[" * levels + "]" * levels + "}"


HUGE = 1 << 30  # far more than the program ever writes; sparse, so it costs no disk

UNREADABLE = [  # name, what is at the file's place, its contents, words of the failure
    ("truncated", "file", '{"baseUrl":"http://127.0.0.1:3999","queue":[{"clientId":', "JSON object"),
    ("an array", "file", "[1,2,3]", "JSON object"),
    ("a folder", "folder", None, "Is a directory"),
    ("nested 100,000 levels", "file", nested(100_000), "nests deeper than 512 levels"),
    ("a FIFO", "fifo", None, "not a regular file"),
    ("1 GiB", "huge", None, "larger than 64 MiB"),
]


def members(pairs: list) -> list:
    """An object as its members in key order, a key named twice kept twice in file order."""
    return sorted(pairs, key=lambda member: member[0])


def store_path(s: Session) -> Path:
    return Path(s.env["XDG_DATA_HOME"]) / APP_ID / "horvant.json"


def put_store(s: Session, shape: str, contents: str | None = None) -> None:
    path = store_path(s)
    if path.is_dir() and not path.is_symlink():
        path.rmdir()
    elif path.exists() or path.is_symlink():
        path.unlink()
    path.parent.mkdir(parents=True, exist_ok=True)
    if shape == "folder":
        path.mkdir()
    elif shape == "fifo":
        os.mkfifo(path, 0o600)
    elif shape == "huge":
        with open(path, "wb") as f:
            f.truncate(HUGE)
    else:
        path.write_text(contents)


def store_as_found(s: Session) -> tuple[str, str | int | None]:
    """What is at the file's place: its shape and its contents (a size for a huge file)."""
    path = store_path(s)
    mode = path.lstat().st_mode
    if stat.S_ISDIR(mode):
        return ("folder", None)
    if stat.S_ISFIFO(mode):
        return ("fifo", None)
    if path.stat().st_size > 1 << 20:
        return ("huge", path.stat().st_size)
    return ("file", path.read_text())


class ReadOnly:
    """The data folder made read-only while the program runs, and writable again."""

    def __init__(self, folder: Path):
        self.folder = folder

    def __enter__(self) -> "ReadOnly":
        if os.geteuid() == 0:
            subprocess.run(["mount", "--bind", str(self.folder), str(self.folder)], check=True)
            subprocess.run(["mount", "-o", "remount,bind,ro", str(self.folder)], check=True)
        else:
            self.folder.chmod(0o500)
        return self

    def undo(self) -> None:
        if os.geteuid() == 0:
            subprocess.run(["umount", str(self.folder)], check=False)
        else:
            self.folder.chmod(0o700)

    def __exit__(self, *exc) -> None:
        if os.geteuid() == 0:
            subprocess.run(["umount", str(self.folder)], check=False, capture_output=True)
        else:
            self.folder.chmod(0o700)


class StoreFile(unittest.TestCase):
    def test_an_unreadable_file_is_left_alone_and_the_window_says_why_and_where(self):
        with Session(keyring=True) as s:
            path = str(store_path(s))
            for name, shape, contents, says in UNREADABLE:
                with self.subTest(name):
                    put_store(s, shape, contents)
                    as_put = store_as_found(s)
                    # The real binary: it keeps running, shows more than a blank window and
                    # ends cleanly; the file stays as it was.
                    app = s.start_app()
                    try:
                        wid = s.wait_for_window(TITLE, pid=app.pid)
                        wait_until(lambda: len(s.screenshot(window=wid).colours()) > 8,
                                   what="text in the window")
                        self.assertTrue(app.running(), app.stderr()[-2000:])
                    finally:
                        code = s.stop_app(app)
                    self.assertEqual(code, 0, app.stderr()[-2000:])
                    self.assertEqual(store_as_found(s), as_put)

                    # The same program in the page probe: what the window says.
                    probe = s.spawn([str(probe_binary())], name=f"page-{len(name)}",
                                    env={"HORVANT_PAGE_PROBE": PAGE_TEXT})
                    self.assertEqual(probe.wait(180), 0, probe.stderr()[-2000:])
                    lines = [line for line in probe.stdout().splitlines() if line.startswith("{")]
                    self.assertTrue(lines, probe.stdout() + probe.stderr()[-2000:])
                    text = json.loads(lines[-1])["text"]
                    self.assertIn(HEADING, text)
                    self.assertIn(says, text)
                    self.assertIn(path, text)
                    self.assertEqual(store_as_found(s), as_put)
            put_store(s, "file", "{}")

    def test_what_a_killed_write_left_beside_the_file_is_removed_at_the_next_start(self):
        with Session(keyring=True) as s:
            put_store(s, "file", '{"settings":{"theme":"dark"}}')
            folder = store_path(s).parent
            left = folder / "horvant.json.q7ZtR2"
            left.write_text('{"settings":{"th')
            others = [folder / "horvant.json.bak", folder / "notes.txt.q7ZtR2"]
            for other in others:
                other.write_text("mine")
            app = s.start_app()
            try:
                wait_until(lambda: not left.exists(), what="the leftover removed")
                self.assertTrue(app.running(), app.stderr()[-2000:])
            finally:
                code = s.stop_app(app)
            self.assertEqual(code, 0, app.stderr()[-2000:])
            self.assertEqual([o.read_text() for o in others], ["mine", "mine"])
            self.assertEqual(json.loads(store_path(s).read_text())["settings"]["theme"], "dark")

    def test_values_of_the_wrong_type_read_as_defaults_and_readable_punches_stay(self):
        with Desktop() as d:
            app = d.start_app(d.dev.new_link())
            d.wait_tooltip(d.icon(), TOOLTIP_OUT)
            self.assertEqual(d.stop_app(app), 0)
            good = d.store()
            self.assertIsInstance(good.get("baseUrl"), str)
            punch = {"clientId": str(uuid.uuid4()), "type": "clock_in", "projectId": None,
                     "at": datetime.now(timezone.utc).isoformat(timespec="milliseconds")
                     .replace("+00:00", "Z")}
            cases = [  # name, members over the good file, screen, tooltip
                ("baseUrl a number", {"baseUrl": 42}, "connect", None),
                ("clock, projects, rejected and settings of the wrong type, a queue with junk",
                 {"clock": 3, "projects": {"id": 1}, "rejected": 3, "settings": ["dark"],
                  "employee": "Max", "queue": [7, punch, {"clientId": "x"}]},
                 "tabs", TOOLTIP_IN),
            ]
            for name, members, screen, tooltip in cases:
                with self.subTest(name):
                    d.store_path().write_text(json.dumps({**good, **members}))
                    app = d.start_app()
                    try:
                        wait_screen(d.s, d.window(app), screen)
                        if tooltip:
                            # The readable punch was kept and uploaded.
                            d.wait_tooltip(d.icon(), tooltip)
                            wait_until(lambda: punch["clientId"] in
                                       [p["clientId"] for p in d.dev.punches()],
                                       what="the queued punch at the server")
                            # What it cannot read stays in the file, through the upload's write.
                            d.wait_store(lambda data: punch not in data["queue"],
                                         what="the uploaded punch out of the file")
                            self.assertEqual(d.store()["queue"], [7, {"clientId": "x"}])
                        self.assertTrue(app.running())
                    finally:
                        code = d.stop_app(app)
                    self.assertEqual(code, 0)

    def test_a_queue_it_cannot_read_stays_in_the_file_through_a_punch_and_is_told(self):
        def new_punch() -> dict:
            return {"clientId": str(uuid.uuid4()), "type": "clock_in", "projectId": None,
                    "at": "2026-01-05T08:00:00.000Z"}
        first, in_object = new_punch(), new_punch()
        # name, the queue's members as the file gives them, the notice's words, and whether the
        # program's own (empty) list follows them: a value that is no list stays first as it was.
        cases = [
            ("a queue named twice", f'"queue": {json.dumps([first])}, "queue": []',
             "1 gespeicherte Buchung kann nicht gelesen werden", False),
            ("a queue that is an object", f'"queue": {json.dumps({"0": in_object})}',
             "Gespeicherte Buchungen können nicht gelesen werden", True),
            ("a queue that is a text", '"queue": "punches"',
             "Gespeicherte Buchungen können nicht gelesen werden", True),
        ]
        with Desktop() as d:
            app = d.start_app(d.dev.new_link())
            d.wait_tooltip(d.icon(), TOOLTIP_OUT)
            self.assertEqual(d.stop_app(app), 0)
            for name, queue, notice, own_list_after in cases:
                with self.subTest(name):
                    others = {k: v for k, v in d.store().items() if k != "queue"}
                    d.store_path().write_text(json.dumps(others)[:-1] + ", " + queue + "}")
                    as_put = json.loads(d.store_path().read_text(), object_pairs_hook=members)
                    queue_as_put = [v for k, v in as_put if k == "queue"]
                    queue_kept = queue_as_put + ([[]] if own_list_after else [])

                    # The window tells of it.
                    probe = d.s.spawn([str(probe_binary())], name=f"page-{len(name)}",
                                      env={"HORVANT_PAGE_PROBE": PAGE_TEXT})
                    self.assertEqual(probe.wait(180), 0, probe.stderr()[-2000:])
                    lines = [line for line in probe.stdout().splitlines() if line.startswith("{")]
                    self.assertIn(notice, json.loads(lines[-1])["text"])
                    d._registrations += 1  # the probe's status icon was registered too

                    # A punch goes through the queue (in, posted, out again) and the file keeps
                    # what the program cannot read as it was.
                    app = d.start_app()
                    icon = d.icon()
                    wait_until(lambda: d.tooltip(icon) in (TOOLTIP_IN, TOOLTIP_OUT),
                               what="the clock")
                    choice, after = (("Einstempeln", TOOLTIP_IN) if d.tooltip(icon) == TOOLTIP_OUT
                                     else ("Ausstempeln", TOOLTIP_OUT))
                    took = len(d.dev.punches())
                    d.click(icon, choice)
                    d.wait_tooltip(icon, after)
                    wait_until(lambda: len(d.dev.punches()) == took + 1, what="the punch posted")

                    def queue_in_file() -> list:
                        pairs = json.loads(d.store_path().read_text(), object_pairs_hook=members)
                        return [v for k, v in pairs if k == "queue"]
                    # Answered, the punch leaves the queue again.
                    wait_until(lambda: queue_in_file() == queue_kept, what="the queue as it was")
                    self.assertEqual(d.stop_app(app), 0)
                    self.assertEqual(queue_in_file(), queue_kept)
            got = [p["clientId"] for p in d.dev.punches()]
            self.assertNotIn(first["clientId"], got)
            self.assertNotIn(in_object["clientId"], got)

    def test_a_failed_write_is_told_and_the_punch_written_once_the_folder_can_be_written(self):
        with Desktop() as d:
            app = d.start_app(d.dev.new_link())
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OUT)
            d.wait_store(lambda data: data.get("baseUrl"), what="the connection in the file")
            d.dev.fault(kind="drop")  # offline: the punch waits in the queue
            folder = d.store_path().parent
            with ReadOnly(folder) as read_only:
                d.click(icon, "Einstempeln")
                d.wait_tooltip(icon, TOOLTIP_IN)
                wait_until(lambda: "cannot write " + str(d.store_path()) in app.stderr(),
                           what="the failed write on stderr")
                self.assertIn("Read-only file system" if os.geteuid() == 0 else "Permission denied",
                              app.stderr())
                self.assertEqual(d.store().get("queue", []), [])
                read_only.undo()
                # Nothing else changes: the program writes again by itself.
                stored = d.wait_store(lambda data: len(data.get("queue", [])) == 1,
                                      what="the punch in the file")
                self.assertEqual(stored["queue"][0]["type"], "clock_in")
            self.assertEqual(d.stop_app(app), 0)
            app = d.start_app("--minimized")
            d.wait_tooltip(d.icon(), TOOLTIP_IN)
            self.assertEqual(d.stop_app(app), 0)


    def test_a_punch_that_cannot_be_written_is_still_posted(self):
        with Desktop() as d:
            app = d.start_app(d.dev.new_link())
            icon = d.icon()
            d.wait_tooltip(icon, TOOLTIP_OUT)
            d.wait_store(lambda data: data.get("baseUrl"), what="the connection in the file")
            # Uploads get no answer: only the punch's own post can bring it to the server.
            d.dev.fault(kind="hang", method="POST", path="/sync")
            with ReadOnly(d.store_path().parent):
                d.click(icon, "Einstempeln")
                d.wait_tooltip(icon, TOOLTIP_IN)
                wait_until(lambda: [p["type"] for p in d.dev.punches()] == ["clock_in"],
                           what="the punch at the server")
                self.assertIn("cannot write " + str(d.store_path()), app.stderr())
                self.assertEqual(d.store().get("queue", []), [])
            # Answered, the punch leaves the queue; the file follows once it can be written.
            d.wait_store(lambda data: data.get("queue") == [], what="the queue empty in the file")
            self.assertEqual(d.stop_app(app), 0)

    def test_a_setting_whose_write_fails_is_said_on_the_settings_screen(self):
        # The data folder turns read-only while the settings screen is shown; start at login
        # cannot be written either (a file where its folder belongs). Each failure is said
        # where the setting was changed, its file on one line.
        with Desktop() as d:
            autostart = Path(d.s.env["XDG_CONFIG_HOME"]) / "autostart"
            autostart.parent.mkdir(parents=True, exist_ok=True)
            autostart.write_text("not a folder")
            probe = d.s.spawn([str(probe_binary())], name="page-probe",
                              env={"HORVANT_PAGE_PROBE": SETTING_FAILURES,
                                   "HORVANT_PAGE_PROBE_ARGS": json.dumps([d.dev.new_link()])})
            wait_until(lambda: d.dev.requests("/probe/settings"), timeout=120, what="the settings screen")
            d.wait_store(lambda data: data.get("baseUrl"), what="the connection in the file")
            folder = d.store_path().parent
            with ReadOnly(folder):
                d.s.run_app()  # a second start shows and focuses the window for the key
                d.s.wait_for_window(TITLE, pid=probe.pid)
                keys(d.s, "ctrl")
                self.assertEqual(probe.wait(120), 0, probe.stderr()[-2000:])
            lines = [line for line in probe.stdout().splitlines() if line.startswith("{")]
            said = json.loads(lines[-1])
            self.assertEqual(said["saved"], "Speichern fehlgeschlagen: Die Datei der App lie\u00df sich "
                             f"nicht schreiben: {d.store_path()}")
            self.assertEqual(said["autostart"], "Start bei der Anmeldung lie\u00df sich nicht einschalten: "
                             f"{autostart / 'Horvant.desktop'}")
            self.assertEqual((said["savedPathLines"], said["autostartPathLines"]), (1, 1), said)
            self.assertFalse(said["pageWider"], said)
            self.assertNotEqual((d.store().get("settings") or {}).get("theme"), "dark")


if __name__ == "__main__":
    run_tests()
