"""Drives the shell's services through the bridge inside a test session.

The native test binary doubles as a probe: with HORVANT_PROBE set to a JSON
list of [command, args] pairs it makes those bridge calls against the real
services (Secret Service, notifications) and prints one JSON reply a line.
"""

from __future__ import annotations

import json
import os
from pathlib import Path

from session import DEFAULT_TIMEOUT, REPO, Session


def probe_binary() -> Path:
    build = Path(os.environ.get("HORVANT_BINARY_DIR", REPO / "build"))
    return build / "tests" / "horvant_unit"


def probe(session: Session, *steps: list, timeout: float = DEFAULT_TIMEOUT) -> list[dict]:
    """Runs the calls in order; gives the replies ({ok, value} or {ok, error})."""
    proc = session.spawn([str(probe_binary())], name="probe",
                         env={"HORVANT_PROBE": json.dumps(list(steps))})
    code = proc.wait(timeout)
    assert code == 0, f"probe ended with {code}: {proc.stderr()}"
    replies = [json.loads(line) for line in proc.stdout().splitlines() if line.startswith("{")]
    assert len(replies) == len(steps), proc.stdout() + proc.stderr()
    return replies
