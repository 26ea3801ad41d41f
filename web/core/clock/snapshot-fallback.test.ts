import { describe, expect, it, vi } from "vitest";
import type { ClockState, PunchType } from "../server/records";
import { validatePunch, type ClockSnapshot } from "./snapshot";

// An engine that cannot decide at all, whatever the punch.
vi.mock("./rules", () => ({
  applyPunchRules: () => {
    throw new Error("rule engine unavailable");
  },
}));

function snap(status: ClockState): ClockSnapshot {
  return {
    status,
    since: "2026-01-06T07:00:00.000Z",
    projectId: null,
    today: { date: "2026-01-06", workedMinutes: 0, breakMinutes: 0, targetMinutes: 0, balanceMinutes: 0, flags: [] },
    serverSyncedAt: null,
  };
}

describe("validatePunch when the rule engine fails", () => {
  // The plain table tests the state first, then the order against since.
  const cases: Array<[ClockState, PunchType, string, string | null]> = [
    ["in", "clock_in", "2026-01-06T06:00:00.000Z", "already_in"],
    ["break", "clock_in", "2026-01-06T06:00:00.000Z", "already_in"],
    ["out", "clock_out", "2026-01-06T06:00:00.000Z", "not_in"],
    ["in", "break_end", "2026-01-06T06:00:00.000Z", "not_on_break"],
    ["out", "clock_in", "2026-01-06T06:00:00.000Z", "out_of_order"],
    ["in", "break_start", "2026-01-06T06:59:59.999Z", "out_of_order"],
    ["in", "clock_out", "2026-01-06T07:00:00.000Z", null],
    ["break", "break_end", "2026-01-06T08:00:00.000Z", null],
  ];
  it.each(cases)("%s + %s at %s -> %s", (status, type, at, expected) => {
    const before = snap(status);
    const verdict = validatePunch(before, { type, at, projectId: null }, "Europe/Berlin");
    expect(verdict.reject).toBe(expected);
    if (expected !== null) expect(verdict.next).toBe(before);
  });
});
