import { describe, expect, it } from "vitest";
import { addRunningMinutes, runningMinutes, weekWithRunning, withDerivedTotals } from "./week-totals";
import { totals, week, weekDay } from "./test-fixtures";

const h = (hours: number) => hours * 60;

describe("withDerivedTotals and addRunningMinutes", () => {
  const base = totals({ target: h(40), worked: h(30), credit: h(8), targetToDate: h(32) });

  it.each([
    { name: "90 running minutes", served: base, running: 90, ist: 2370, balanceToDate: 450, remaining: 30, over: 0 },
    {
      name: "expected credit pushes over the target",
      served: { ...base, expectedCredit: h(8) },
      running: 90,
      ist: 2370,
      balanceToDate: 450,
      remaining: 0,
      over: 450,
    },
    { name: "0.6 rounds up to one minute", served: base, running: 0.6, ist: 2281, balanceToDate: 361, remaining: 119, over: 0 },
  ])("$name", ({ served, running, ist, balanceToDate, remaining, over }) => {
    const result = addRunningMinutes(served, running);
    expect(result).toMatchObject({ ist, balanceToDate, remaining, over });
    expect(result.worked).toBe(served.worked + Math.round(running));
    expect(result.target).toBe(served.target);
  });

  it.each([0, -3, 0.4])("running minutes of %s leave the served totals untouched", (running) => {
    // Served derived fields that do not agree with the inputs must survive as served.
    const served = totals({ target: 100, worked: 10, credit: 5, ist: 999, balanceToDate: 7, remaining: 1, over: 2 });
    expect(addRunningMinutes(served, running)).toBe(served);
  });

  it("a negative balance and an exact hit of the target", () => {
    expect(withDerivedTotals(totals({ target: 60, targetToDate: 60, worked: 60 }))).toMatchObject({
      ist: 60,
      balanceToDate: 0,
      remaining: 0,
      over: 0,
    });
    expect(withDerivedTotals(totals({ target: 60, targetToDate: 60, worked: 10 }))).toMatchObject({
      balanceToDate: -50,
      remaining: 50,
    });
  });
});

describe("runningMinutes", () => {
  const start = "2026-01-07T08:00:00.000Z";
  const at = (seconds: number) => new Date(Date.parse(start) + seconds * 1000);
  it.each([
    { seconds: 59, breaks: 0, expected: 0 },
    { seconds: 61, breaks: 0, expected: 1 },
    { seconds: 119.9, breaks: 0, expected: 1 },
    { seconds: 3600, breaks: 30, expected: 30 },
    { seconds: 3600, breaks: -5, expected: 60 },
    { seconds: 600, breaks: 20, expected: 0 },
    { seconds: -600, breaks: 0, expected: 0 },
  ])("$seconds s after the start with $breaks break minutes gives $expected", ({ seconds, breaks, expected }) => {
    expect(runningMinutes(start, breaks, at(seconds))).toBe(expected);
  });
});

describe("weekWithRunning", () => {
  const now = new Date("2026-01-07T10:00:00.000Z");
  const open = { sessionId: "5f0c7e1a-8d2b-4c3e-9f4a-1b2c3d4e5f60", date: "2026-01-07", startAt: "2026-01-07T08:00:00.000Z", breakMinutes: 15 };
  const served = totals({ target: 2400, targetToDate: 1440, worked: 900, ist: 900, balanceToDate: -540, remaining: 1500 });

  it("counts the open entry on a day in the account", () => {
    const shown = weekWithRunning(week({ totals: served, open }), now);
    expect(shown.running).toBe(105);
    expect(shown.runningDate).toBe("2026-01-07");
    expect(shown.totals).toMatchObject({ worked: 1005, ist: 1005, balanceToDate: -435, remaining: 1395 });
  });

  // Issue 31, fault 8: the device 600 s behind; 30 minutes after the clock-in the clock card counts 30.
  it.each([
    { offset: 600, running: 30 },
    { offset: -600, running: 10 },
    { offset: 300, running: 20 },
    { offset: null, running: 20 },
  ])("counts on the clock card's timeline: a device offset of $offset s gives $running", ({ offset, running }) => {
    const clockIn = { ...open, startAt: "2026-01-07T09:40:00.000Z", breakMinutes: 0 };
    expect(weekWithRunning(week({ totals: served, open: clockIn }), now, offset).running).toBe(running);
  });

  it.each([
    { name: "no open entry", w: week({ totals: served, open: null }) },
    {
      name: "the open entry's day is not in the account",
      w: week({ totals: served, open, days: [0, 1, 2, 3, 4, 5, 6].map((i) => weekDay(i, { inAccount: i !== 2 })) }),
    },
    { name: "the open entry's date is none of the week's days", w: week({ totals: served, open: { ...open, date: "2026-01-12" } }) },
  ])("adds nothing when $name", ({ w }) => {
    expect(weekWithRunning(w, now)).toEqual({ totals: served, runningDate: null, running: 0 });
  });
});
