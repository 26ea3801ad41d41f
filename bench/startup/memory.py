#!/usr/bin/python3
"""Idle memory per process: build/horvant against the bare window, like for like.

    bench/startup/memory.py [--runs 5] [--idle 12] [--variant NAME=ARGV ...]

Every program runs in the same kind of session (tests/system/session.py with a
keyring, a status-icon watcher and the dev server, as bench/run starts
build/horvant), window shown, and is measured --idle seconds after exec: PSS of
the UI, web and network processes, each split into anonymous and file pages
(smaps_rollup). The variants alternate run by run; the table gives medians and
the spread (min–max). Default variants: build/horvant (connected with a link),
the bare window painting in software (as build/horvant does) and the bare window
with WebKit's default compositing, and the bare window in software connected to
the dev server by the same kind of link (the document in its browser mode; it
then shows the connected clock, as build/horvant does, where the plain bare
window shows the connect screen). --variant adds one: NAME=bare:FLAGS runs the
bare window with FLAGS (see bare_window.c; the word CONNECT stands for a fresh
link's query), NAME=PATH another horvant binary.
Not a test: nothing here fails on a figure.
"""

import argparse
import importlib.util
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path
from urllib.parse import quote

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))
from e2e_env import DEV_URL, Desktop  # noqa: E402
from session import _descendants  # noqa: E402

_spec = importlib.util.spec_from_file_location("startup_bench", HERE / "run.py")
startup = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(startup)


def role(comm: str) -> str:
    if comm.startswith("WebKitWebProces"):
        return "web"
    if comm.startswith("WebKitNetworkPr"):
        return "network"
    return "ui"


def rollup(pid: int) -> dict[str, int]:
    fields = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem"):
            fields[name] = int(rest.split()[0])
    return fields


def breakdown(pid: int) -> dict[str, int]:
    """KiB per role and kind: ui, ui_anon, ui_file, web, ..., total."""
    out: dict[str, int] = {}
    for p in [pid, *_descendants(pid)]:
        try:
            r = role(Path(f"/proc/{p}/comm").read_text().strip())
            f = rollup(p)
        except OSError:
            continue
        if r == "ui" and p != pid:
            continue  # helpers such as a bus launched for the program
        out[r] = out.get(r, 0) + f.get("Pss", 0)
        out[f"{r}_anon"] = out.get(f"{r}_anon", 0) + f.get("Pss_Anon", 0)
        out[f"{r}_file"] = out.get(f"{r}_file", 0) + f.get("Pss_File", 0) + f.get("Pss_Shmem", 0)
        out["total"] = out.get("total", 0) + f.get("Pss", 0)
    return out


def measure(argv: list[str], horvant: bool, idle: float, env: dict) -> dict[str, int]:
    with Desktop() as d:
        if horvant:
            os.environ["HORVANT_BINARY"] = argv[0]
            app = d.s.start_app(d.dev.new_link(), env=env)
        else:
            if "CONNECT" in argv:
                token = d.dev.control("POST", "/tokens", {})["token"]
                query = f"?token={token}&url={quote(DEV_URL, safe='')}"
                argv = [query if a == "CONNECT" else a for a in argv]
            app = d.s.spawn(argv, env=env, cwd=d.s.env["HOME"])
            if any(a.startswith("?token=") for a in argv):
                # Connected: the status and project list have been asked for.
                wait = time.monotonic() + 60
                while not any(r["path"].startswith("/projects") for r in d.dev.requests()):
                    if time.monotonic() > wait:
                        raise RuntimeError("the connected bare window never asked for projects")
                    time.sleep(0.1)
        time.sleep(idle)
        if not app.running():
            raise RuntimeError(f"{argv[0]} ended early: {app.stderr()}")
        return breakdown(app.pid)


KEYS = ["total", "ui", "ui_anon", "ui_file", "web", "web_anon", "web_file", "network",
        "network_anon", "network_file"]


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=12.0)
    parser.add_argument("--binary", default=os.environ.get("HORVANT_BINARY", str(REPO / "build" / "horvant")))
    parser.add_argument("--dist", default=str(REPO / "dist"))
    parser.add_argument("--variant", action="append", default=[])
    parser.add_argument("--no-defaults", action="store_true", help="only the --variant programs")
    args = parser.parse_args()
    dist = str(Path(args.dist).resolve())
    with tempfile.TemporaryDirectory() as build:
        bare, _ = startup.compile_tools(Path(build))
        variants: dict[str, tuple[list[str], bool]] = {}
        if not args.no_defaults:
            variants["build/horvant"] = ([str(Path(args.binary).resolve())], True)
            variants["bare, software"] = ([str(bare), dist], False)
            variants["bare, compositing"] = ([str(bare), "--compositing", dist], False)
            variants["bare, software, connected"] = ([str(bare), "--query", "CONNECT", dist], False)
        for spec in args.variant:
            name, _, what = spec.partition("=")
            if what.startswith("bare:"):
                variants[name] = ([str(bare), *what[5:].split(), dist], False)
            else:
                variants[name] = ([str(Path(what).resolve())], True)
        results: dict[str, list[dict]] = {n: [] for n in variants}
        for run in range(args.runs):
            for name, (argv, horvant) in variants.items():
                b = measure(argv, horvant, args.idle, {})
                results[name].append(b)
                print(f"run {run + 1} {name}: " + ", ".join(
                    f"{k} {b.get(k, 0) / 1024:.1f}" for k in ("total", "ui", "web", "network")),
                    flush=True)
    print(f"\nPSS in MiB, {args.idle:.0f} s after exec, window shown; median (min–max) of {args.runs}")
    print("| program | " + " | ".join(KEYS) + " |")
    print("|---|" + "---|" * len(KEYS))
    for name, rows in results.items():
        cells = []
        for k in KEYS:
            v = [r.get(k, 0) / 1024 for r in rows]
            cells.append(f"{statistics.median(v):.1f} ({min(v):.1f}–{max(v):.1f})")
        print(f"| {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
