import { describe, expect, it } from "vitest";
import type { PunchType } from "../server/records";
import { applyPunchRules, type RuleState } from "./rules";

const zone = "Europe/Berlin";
const t = (iso: string) => new Date(iso);

// Punches at 2026-01-06 10:00 local (09:00 UTC); "earlier day" means 2026-01-05.
const punchAt = t("2026-01-06T09:00:00.000Z");
const out: RuleState = { status: "out", openSession: null, lastPunchAt: t("2026-01-06T08:00:00.000Z") };
const inToday: RuleState = {
  status: "in",
  openSession: { date: "2026-01-06", startAt: t("2026-01-06T07:00:00.000Z") },
  lastPunchAt: t("2026-01-06T07:00:00.000Z"),
};
const inLaterDated: RuleState = {
  status: "in",
  openSession: { date: "2026-01-07", startAt: t("2026-01-06T07:00:00.000Z") },
  lastPunchAt: t("2026-01-06T07:00:00.000Z"),
};
const inEarlierDay: RuleState = {
  status: "in",
  openSession: { date: "2026-01-05", startAt: t("2026-01-05T07:00:00.000Z") },
  lastPunchAt: t("2026-01-05T07:00:00.000Z"),
};
const inNoSession: RuleState = { status: "in", openSession: null, lastPunchAt: null };
const breakToday: RuleState = {
  status: "break",
  openSession: { date: "2026-01-06", startAt: t("2026-01-06T07:00:00.000Z") },
  lastPunchAt: t("2026-01-06T08:30:00.000Z"),
};
const breakEarlierDay: RuleState = {
  status: "break",
  openSession: { date: "2026-01-05", startAt: t("2026-01-05T07:00:00.000Z") },
  lastPunchAt: t("2026-01-05T12:00:00.000Z"),
};
const breakNoLastPunch: RuleState = { status: "break", openSession: null, lastPunchAt: null };

type Row = [string, RuleState, Record<PunchType, string | null>];
const verdicts: Row[] = [
  ["out", out, { clock_in: null, clock_out: "not_in", break_start: "not_in", break_end: "not_on_break" }],
  ["in, session dated the punch's day", inToday, { clock_in: "already_in", clock_out: null, break_start: null, break_end: "not_on_break" }],
  ["in, session dated a later day", inLaterDated, { clock_in: "already_in", clock_out: null, break_start: null, break_end: "not_on_break" }],
  ["in, session dated an earlier day", inEarlierDay, { clock_in: null, clock_out: null, break_start: null, break_end: "not_on_break" }],
  ["in, no open session", inNoSession, { clock_in: null, clock_out: "not_in", break_start: "not_in", break_end: "not_on_break" }],
  ["break begun on the punch's day", breakToday, { clock_in: "already_in", clock_out: null, break_start: "already_on_break", break_end: null }],
  ["break without a last punch", breakNoLastPunch, { clock_in: "already_in", clock_out: null, break_start: "already_on_break", break_end: null }],
  ["break begun on an earlier day", breakEarlierDay, { clock_in: null, clock_out: null, break_start: "already_on_break", break_end: null }],
];

describe("applyPunchRules verdicts", () => {
  const cases = verdicts.flatMap(([name, state, row]) =>
    (Object.keys(row) as PunchType[]).map((type) => [name, state, type, row[type]] as const),
  );
  it.each(cases)("%s + %s -> %s", (_name, state, type, expected) => {
    const before = structuredClone(state);
    expect(applyPunchRules(state, { type, at: punchAt }, zone)).toBe(expected);
    expect(state).toEqual(before);
  });
});

describe("applyPunchRules order and local dates", () => {
  const cases: Array<[string, RuleState, PunchType, string, string | null]> = [
    ["clock_out at the session's start", inToday, "clock_out", "2026-01-06T07:00:00.000Z", "out_of_order"],
    ["break_start at the session's start", inToday, "break_start", "2026-01-06T07:00:00.000Z", "out_of_order"],
    ["clock_out one ms after the start", inToday, "clock_out", "2026-01-06T07:00:00.001Z", null],
    ["clock_in exactly at the last punch", out, "clock_in", "2026-01-06T08:00:00.000Z", null],
    ["clock_in before the last punch", out, "clock_in", "2026-01-06T07:59:59.999Z", "out_of_order"],
    // Both the order and the state rule fire: the order wins.
    ["clock_out from out before the last punch", out, "clock_out", "2026-01-06T07:00:00.000Z", "out_of_order"],
    ["break_end from in before the last punch", inToday, "break_end", "2026-01-06T06:00:00.000Z", "out_of_order"],
    // 23:30 UTC on the 5th is 00:30 on the 6th in Berlin: the local date decides.
    [
      "clock_in after local midnight, session of the day before",
      { status: "in", openSession: { date: "2026-01-05", startAt: t("2026-01-05T07:00:00.000Z") }, lastPunchAt: t("2026-01-05T07:00:00.000Z") },
      "clock_in",
      "2026-01-05T23:30:00.000Z",
      null,
    ],
    [
      "clock_in before local midnight, session of the same day",
      { status: "in", openSession: { date: "2026-01-05", startAt: t("2026-01-05T07:00:00.000Z") }, lastPunchAt: t("2026-01-05T07:00:00.000Z") },
      "clock_in",
      "2026-01-05T22:30:00.000Z",
      "already_in",
    ],
    [
      "clock_in after a break begun before local midnight (same UTC date)",
      { status: "break", openSession: null, lastPunchAt: t("2026-01-05T22:30:00.000Z") },
      "clock_in",
      "2026-01-05T23:30:00.000Z",
      null,
    ],
    [
      "clock_in in summer time right after local midnight",
      { status: "break", openSession: null, lastPunchAt: t("2026-06-30T21:30:00.000Z") },
      "clock_in",
      "2026-06-30T22:30:00.000Z",
      null,
    ],
  ];
  it.each(cases)("%s", (_name, state, type, at, expected) => {
    expect(applyPunchRules(state, { type, at: t(at) }, zone)).toBe(expected);
  });

  it("fails for a zone the day math cannot use", () => {
    expect(() => applyPunchRules(out, { type: "clock_in", at: punchAt }, "Mars/Olympus_Mons")).toThrow();
  });

  it("decides the order before it needs the zone", () => {
    const before = t("2026-01-06T06:59:59.999Z");
    expect(applyPunchRules(inToday, { type: "clock_in", at: before }, "Mars/Olympus_Mons")).toBe("out_of_order");
  });

  it("fails for an instant that is not a time", () => {
    expect(() => applyPunchRules(out, { type: "clock_in", at: new Date("garbage") }, zone)).toThrow();
  });
});
