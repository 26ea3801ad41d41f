"""The installed desktop entry makes the build the handler of horvant: links."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from session import REPO, Session, run_tests  # noqa: E402

SCRIPT = REPO / "scripts" / "install-desktop-entry.sh"


class DesktopEntryTest(unittest.TestCase):
    def test_entry_is_valid_and_the_scheme_handler(self):
        with Session() as s:
            # A path with characters the Exec rules must quote. ("%" is written
            # correctly too, but GLib looks for the program before it expands "%%".)
            odd = s.tmp / "my builds" / "$HOME \"q\" `x` a\\b" / "horvant"
            odd.parent.mkdir(parents=True)
            odd.write_text("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n")
            odd.chmod(0o755)
            result = s.run([str(SCRIPT), str(odd)])
            entry = s.tmp / "home" / ".local" / "share" / "applications" / "app.horvant.desktop.desktop"
            self.assertEqual(result.stdout.strip(), str(entry))
            self.assertEqual(s.run(["desktop-file-validate", str(entry)], check=False).returncode, 0)
            text = entry.read_text()
            self.assertIn("MimeType=x-scheme-handler/horvant;\n", text)
            self.assertEqual(s.run(["xdg-mime", "query", "default", "x-scheme-handler/horvant"]).stdout.strip(),
                             "app.horvant.desktop.desktop")
            # GIO starts the entry's program with the link as one argument.
            link = "horvant://connect?token=a+b&url=https%3A%2F%2Fx.example"
            s.run(["gio", "open", link])
            args_file = odd.parent / "args"
            for _ in range(300):
                if args_file.exists() and args_file.read_text():
                    break
                subprocess.run(["sleep", "0.1"])
            self.assertEqual(args_file.read_text().splitlines(), [link])

    def test_installing_again_replaces_the_entry(self):
        with Session() as s:
            first = s.tmp / "a" / "horvant"
            second = s.tmp / "b" / "horvant"
            for path in (first, second):
                path.parent.mkdir(parents=True)
                path.write_text("#!/bin/sh\n")
                path.chmod(0o755)
            s.run([str(SCRIPT), str(first)])
            entry = s.run([str(SCRIPT), str(second)]).stdout.strip()
            text = open(entry).read()
            self.assertIn(f'Exec="{second}" %u', text)
            self.assertNotIn(str(first), text)
            leftovers = [p for p in os.listdir(os.path.dirname(entry)) if p.startswith(".app.horvant")]
            self.assertEqual(leftovers, [])

    def test_the_entry_of_earlier_versions_goes_only_when_it_is_ours(self):
        ours = ("[Desktop Entry]\nType=Application\nName=Horvant\nExec=\"/old/horvant\" %u\n"
                "Icon=app.horvant.desktop\nMimeType=x-scheme-handler/horvant;\n")
        cases = {
            "ours": (ours, False),
            "another program's": ("[Desktop Entry]\nType=Application\nName=Other\nExec=other\n"
                                  "Icon=other\n", True),
        }
        for name, (text, kept) in cases.items():
            with self.subTest(name), Session() as s:
                binary = s.tmp / "b" / "horvant"
                binary.parent.mkdir(parents=True)
                binary.write_text("#!/bin/sh\n")
                binary.chmod(0o755)
                apps = s.tmp / "home" / ".local" / "share" / "applications"
                apps.mkdir(parents=True)
                earlier = apps / "app.horvant.desktop"
                earlier.write_text(text)
                entry = s.run([str(SCRIPT), str(binary)]).stdout.strip()
                self.assertEqual(entry, str(apps / "app.horvant.desktop.desktop"))
                self.assertEqual(earlier.exists(), kept)
                if kept:
                    self.assertEqual(earlier.read_text(), text)


if __name__ == "__main__":
    run_tests()
