"""The Debian package, built from this build folder with CPack and inspected
without installing it: control fields, files, the desktop entry, and a
horvant: link that the desktop hands to the packaged program (through
XDG_DATA_DIRS and PATH pointing into the unpacked tree)."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path
from xml.etree import ElementTree

from session import REPO, Session, run_tests, wait_until
from sni_watcher import start_watcher, wait_for_item

BUILD = Path(os.environ.get("HORVANT_BINARY_DIR", REPO / "build"))
APP_ID = "app.horvant.desktop"
ENTRY = f"usr/share/applications/{APP_ID}.desktop"
METAINFO = f"usr/share/metainfo/{APP_ID}.metainfo.xml"
LINK = "horvant://connect?token=hv_demo_connect_token_0123456789abcdefghijklmnop&url=http%3A%2F%2F127.0.0.1%3A3999"


def run(argv, **kw) -> subprocess.CompletedProcess:
    return subprocess.run(argv, capture_output=True, text=True, timeout=600, **kw)


def png_size(path: Path) -> tuple[int, int]:
    return struct.unpack(">II", path.read_bytes()[16:24])


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="horvant-package-")
        out = Path(cls.tmp.name)
        made = run(["cpack", "-G", "DEB", "-B", str(out / "cpack")], cwd=BUILD)
        assert made.returncode == 0, made.stdout + made.stderr
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        cls.deb = out / "cpack" / f"horvant-desktop_0.2.1_{arch}.deb"
        assert cls.deb.is_file(), list((out / "cpack").iterdir())
        cls.arch = arch
        cls.root = out / "root"
        assert run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)]).returncode == 0

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name: str) -> str:
        return run(["dpkg-deb", "-f", str(self.deb), name]).stdout.rstrip("\n")

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "horvant-desktop")
        self.assertEqual(self.field("Version"), "0.2.1")
        self.assertEqual(self.field("Architecture"), self.arch)
        self.assertEqual(self.field("Description").splitlines()[0], "Horvant Stempeluhr")
        self.assertTrue(self.field("Maintainer"))
        # Depends names the package of every shared library the program links.
        depends = {re.split(r"[ (]", d.strip())[0] for d in self.field("Depends").split(",")}
        needed = re.findall(r"NEEDED\s+(\S+)", run(["objdump", "-p", str(self.root / "usr/bin/horvant")]).stdout)
        self.assertTrue(needed)
        for library in needed:
            path = run(["sh", "-c", f"ldconfig -p | awk '$1 == \"{library}\" {{print $NF; exit}}'"]).stdout.strip()
            owner = ""
            # dpkg knows a file by the path its package ships, /lib or /usr/lib.
            for candidate in {path, os.path.realpath(path)}:
                for name in (candidate, candidate.removeprefix("/usr")):
                    found = run(["dpkg", "-S", name])
                    if found.returncode == 0:
                        owner = found.stdout.split(":")[0]
            self.assertIn(owner, depends, library)
        # Nothing is opened at run time behind the scan's back: no line is written by hand.
        self.assertNotIn("libcurl4", depends)
        self.assertIn("libsoup-3.0-0", depends)
        # The key's store: a Secret Service provider, the desktop's usual one first.
        self.assertEqual(self.field("Recommends"), "gnome-keyring | org.freedesktop.secrets")

    def test_files(self):
        listing = run(["dpkg-deb", "-c", str(self.deb)]).stdout.splitlines()
        files = sorted(line.split()[-1].removeprefix("./") for line in listing if not line.startswith("d"))
        self.assertEqual(files, sorted([
            "usr/bin/horvant",
            ENTRY,
            METAINFO,
            f"usr/share/icons/hicolor/32x32/apps/{APP_ID}.png",
            f"usr/share/icons/hicolor/48x48/apps/{APP_ID}.png",
            f"usr/share/icons/hicolor/64x64/apps/{APP_ID}.png",
            f"usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
            f"usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
            "usr/share/icons/hicolor/scalable/status/horvant-tray-idle-symbolic.svg",
            "usr/share/icons/hicolor/scalable/status/horvant-tray-paused-symbolic.svg",
            "usr/share/icons/hicolor/scalable/status/horvant-tray-running-symbolic.svg",
            "usr/share/doc/horvant-desktop/changelog.gz",
            "usr/share/doc/horvant-desktop/copyright",
            "usr/share/man/man1/horvant.1.gz",
        ]))
        icons = self.root / "usr/share/icons/hicolor"
        for size in (32, 48, 64, 128, 256):
            self.assertEqual(png_size(icons / f"{size}x{size}/apps/{APP_ID}.png"), (size, size))
        self.assertEqual((icons / f"256x256/apps/{APP_ID}.png").read_bytes(),
                         (REPO / "data" / "icons" / "128x128@2x.png").read_bytes())
        self.assertTrue(os.access(self.root / "usr/bin/horvant", os.X_OK))

    def test_desktop_entry(self):
        entry = self.root / ENTRY
        check = run(["desktop-file-validate", str(entry)])
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        fields = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
        self.assertEqual(fields["Name"], "Horvant")
        self.assertIn("stempeln", fields["Comment"])
        self.assertLessEqual({"Stempeluhr", "Zeiterfassung"}, set(fields["Keywords"].split(";")))
        self.assertEqual(fields["Exec"], "horvant %u")
        self.assertEqual(fields["MimeType"], "x-scheme-handler/horvant;")
        self.assertEqual(fields["Icon"], APP_ID)

    def test_metainfo(self):
        metainfo = self.root / METAINFO
        if shutil.which("appstreamcli"):
            check = run(["appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo)])
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        component = ElementTree.parse(metainfo).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable[@type='desktop-id']"), Path(ENTRY).name)
        self.assertEqual(component.find("provides/mediatype").text, "x-scheme-handler/horvant")
        self.assertEqual(component.find("releases/release").get("version"), self.field("Version"))

    def test_lintian_finds_no_error_and_no_warning(self):
        report = run(["lintian", "--no-tag-display-limit", str(self.deb)])
        found = [line for line in report.stdout.splitlines() if line.startswith(("E:", "W:"))]
        self.assertEqual(found, [], report.stdout + report.stderr)

    def test_the_manual_page_reads_without_warnings(self):
        page = run(["man", "--warnings", "-l", "-Tutf8", str(self.root / "usr/share/man/man1/horvant.1.gz")],
                   env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
        self.assertEqual(page.returncode, 0, page.stderr)
        self.assertEqual(page.stderr, "")
        self.assertIn("Start without showing the window", page.stdout)

    def test_a_horvant_link_starts_the_packaged_program(self):
        with Session() as s:
            usr = self.root / "usr"
            s.env["XDG_DATA_DIRS"] = f"{usr / 'share'}:{s.env['XDG_DATA_DIRS']}"
            s.env["PATH"] = f"{usr / 'bin'}:{s.env['PATH']}"
            # What the desktop-file-utils trigger does when the package is installed.
            s.run(["update-desktop-database", str(usr / "share" / "applications")])
            handler = s.run(["gio", "mime", "x-scheme-handler/horvant"]).stdout
            self.assertIn(f"{APP_ID}.desktop", handler)
            watcher = start_watcher(s)
            s.spawn(["gio", "open", LINK], name="gio-open")
            item = wait_for_item(s, watcher)
            pid = int(re.search(r"StatusNotifierItem-(\d+)-", watcher.registrations()[0]["service"]).group(1))
            argv = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:-1]
            self.assertEqual(os.path.realpath(f"/proc/{pid}/exe"), str(usr / "bin" / "horvant"))
            self.assertEqual(argv[1:], [LINK.encode()])
            # The packaged program finds its symbolic icons in the packaged tree.
            self.assertEqual(item.properties()["IconThemePath"],
                             str(usr / "share/icons/hicolor/scalable/status"))
            s.wait_for_window("Horvant", pid=pid)


if __name__ == "__main__":
    run_tests()
