#!/usr/bin/python3
"""Where the start goes: a per-step timeline of build/horvant against the bare window.

    bench/startup/trace.py [--runs 5] [--binary build/horvant] [--dist dist] [--env K=V ...]
                           [--variant NAME=PATH ...]

Both programs run with the LD_PRELOAD probe trace_probe.c, alternating, each in a
fresh private session of the same kind (keyring, status-icon watcher, dev server):
build/horvant as bench/run starts it (with a connection link), the bare window
painting in software as build/horvant does, and each --variant (another build of
the program, started the same way), in an order that varies run by run. The
probe stamps library calls (display opened, web context, load_uri, window shown,
bus, main loop, each served resource, load events); the table gives, per step, the
median time after exec and the spread (min–max) over the runs. Not a test.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))
sys.path.insert(0, str(REPO / "bench"))
from orders import balanced_orders  # noqa: E402
from e2e_env import Desktop  # noqa: E402
from session import wait_until  # noqa: E402
import subprocess  # noqa: E402


def compile_probe(out: Path) -> Path:
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1"],
                           check=True, capture_output=True, text=True).stdout.split()
    probe = out / "trace_probe.so"
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", str(probe), str(HERE / "trace_probe.c"),
                    *flags, "-ldl", "-lpthread"], check=True)
    return probe


def read_trace(path: Path, start: float) -> dict[str, float]:
    """First stamp of each step, in ms after exec."""
    steps: dict[str, float] = {}
    for line in path.read_text().splitlines():
        stamp, _, step = line.partition(" ")
        steps.setdefault(step, (float(stamp) - start) * 1000)
    return steps


def finished(path: Path) -> bool:
    return path.exists() and "load finished" in path.read_text()


def run_one(kind: str, binary: str, bare: Path, dist: str, probe: Path, extra: dict) -> dict:
    with tempfile.TemporaryDirectory() as tmp:
        trace = Path(tmp) / "trace"
        env = {"LD_PRELOAD": str(probe), "BENCH_TRACE_FILE": str(trace), **extra}
        if kind == "horvant":
            with Desktop() as d:
                link = d.dev.new_link()
                start = time.monotonic()
                d.s.start_app(link, env=env)
                wait_until(lambda: finished(trace), timeout=120, what="load finished")
                time.sleep(0.5)
                return read_trace(trace, start)
        with Desktop() as d:
            s = d.s
            start = time.monotonic()
            s.spawn([str(bare), dist], env=env, cwd=s.env["HOME"])
            wait_until(lambda: finished(trace), timeout=120, what="load finished")
            time.sleep(0.5)
            return read_trace(trace, start)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--binary", default=os.environ.get("HORVANT_BINARY", str(REPO / "build" / "horvant")))
    parser.add_argument("--dist", default=str(REPO / "dist"))
    parser.add_argument("--env", action="append", default=[], help="K=V for both programs")
    parser.add_argument("--variant", action="append", default=[],
                        help="NAME=PATH: another build traced beside the two")
    args = parser.parse_args()
    args.binary = str(Path(args.binary).resolve())
    os.environ["HORVANT_BINARY"] = args.binary
    extra = dict(kv.split("=", 1) for kv in args.env)
    sys.path.insert(0, str(HERE))
    import importlib.util
    spec = importlib.util.spec_from_file_location("startup_bench", HERE / "run.py")
    startup = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(startup)

    binaries = {"horvant": args.binary, "bare": ""}
    for spec_ in args.variant:
        name, path = spec_.split("=", 1)
        binaries[name] = str(Path(path).resolve())
    runs: dict[str, list[dict]] = {name: [] for name in binaries}
    with tempfile.TemporaryDirectory() as build:
        bare, _ = startup.compile_tools(Path(build))
        probe = compile_probe(Path(build))
        for n, order in enumerate(balanced_orders(list(binaries), args.runs)):
            for name in order:
                kind = "bare" if name == "bare" else "horvant"
                os.environ["HORVANT_BINARY"] = binaries[name]
                steps = run_one(kind, binaries[name], bare, str(Path(args.dist).resolve()), probe,
                                extra)
                runs[name].append(steps)
                print(f"run {n + 1} {name}: load finished {steps.get('load finished', 0):.0f} ms",
                      flush=True)
    for kind, rows in runs.items():
        print(f"\n{kind}: ms after exec, median (min–max) over {len(rows)} runs")
        order = sorted({k for r in rows for k in r}, key=lambda k: statistics.median(
            r[k] for r in rows if k in r))
        for step in order:
            values = [r[step] for r in rows if step in r]
            print(f"  {statistics.median(values):7.0f}  ({min(values):.0f}–{max(values):.0f})  {step}"
                  + ("" if len(values) == len(rows) else f"  [{len(values)} of {len(rows)}]"))


if __name__ == "__main__":
    main()
