#!/usr/bin/python3
"""Start-up and idle memory of build/horvant against a bare WebKitGTK window.

    bench/startup/run.py [--runs N] [--binary build/horvant] [--dist DIR] [--idle 10]

Both programs load the same built document over an app:// scheme, each in a
fresh private session (tests/system/session.py), alternating, N runs each:
- load: from just before exec to the first load-finished of the web view
  (an LD_PRELOAD probe, the same for both);
- PSS: the process tree (UI, web and network processes) after --idle seconds.
Prints the medians and the ratios; with --compositing it also runs both with
WEBKIT_DISABLE_COMPOSITING_MODE=1. Not a test: nothing here fails on a figure.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))
from session import Session, _descendants, wait_until  # noqa: E402


def compile_tools(out: Path) -> tuple[Path, Path]:
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1"],
                           check=True, capture_output=True, text=True).stdout.split()
    bare, probe = out / "bare_window", out / "load_probe.so"
    subprocess.run(["cc", "-O2", "-o", str(bare), str(HERE / "bare_window.c"), *flags], check=True)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", str(probe), str(HERE / "load_probe.c"),
                    *flags, "-ldl"], check=True)
    return bare, probe


def pss_kib(pid: int) -> int:
    total = 0
    for p in [pid, *_descendants(pid)]:
        try:
            for line in Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def tree_names(pid: int) -> list[str]:
    names = []
    for p in [pid, *_descendants(pid)]:
        try:
            names.append(Path(f"/proc/{p}/comm").read_text().strip())
        except OSError:
            pass
    return names


def measure(argv: list[str], probe: Path, idle: float, extra_env: dict) -> tuple[float, int, list]:
    with Session() as s, tempfile.TemporaryDirectory() as tmp:
        mark = Path(tmp) / "load"
        env = {"LD_PRELOAD": str(probe), "BENCH_LOAD_FILE": str(mark), **extra_env}
        start = time.monotonic()
        app = s.spawn(argv, env=env, cwd=s.env["HOME"])
        wait_until(lambda: mark.exists() and mark.read_text().endswith("\n"), timeout=120,
                   what="load finished")
        load = float(mark.read_text()) - start
        time.sleep(idle)
        if not app.running():
            raise RuntimeError(f"{argv[0]} ended early: {app.stderr()}")
        return load, pss_kib(app.pid), tree_names(app.pid)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--binary", default=os.environ.get("HORVANT_BINARY", str(REPO / "build" / "horvant")))
    parser.add_argument("--dist", default=str(REPO / "dist"))
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--compositing", action="store_true",
                        help="also measure with WEBKIT_DISABLE_COMPOSITING_MODE=1")
    args = parser.parse_args()
    args.binary = str(Path(args.binary).resolve())
    args.dist = str(Path(args.dist).resolve())

    with tempfile.TemporaryDirectory() as build:
        bare, probe = compile_tools(Path(build))
        variants = [("default", {})]
        if args.compositing:
            variants.append(("WEBKIT_DISABLE_COMPOSITING_MODE=1", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}))
        for label, extra in variants:
            results = {"horvant": [], "bare": []}
            programs = {"horvant": [args.binary], "bare": [str(bare), args.dist]}
            for run in range(args.runs):
                for name, argv in programs.items():
                    load, pss, names = measure(argv, probe, args.idle, extra)
                    results[name].append((load, pss))
                    print(f"[{label}] run {run + 1} {name}: load {load * 1000:.0f} ms, "
                          f"PSS {pss / 1024:.1f} MiB ({', '.join(names)})", flush=True)
            med = {n: (statistics.median(l for l, _ in r), statistics.median(p for _, p in r))
                   for n, r in results.items()}
            print(f"\n[{label}] medians over {args.runs} runs")
            for n, (load, pss) in med.items():
                print(f"  {n:8} load {load * 1000:6.0f} ms   PSS {pss / 1024:6.1f} MiB")
            print(f"  ratio    load {med['horvant'][0] / med['bare'][0]:6.2f}x     "
                  f"PSS {med['horvant'][1] / med['bare'][1]:6.2f}x\n", flush=True)


if __name__ == "__main__":
    main()
