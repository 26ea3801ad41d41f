import { describe, expect, it } from "vitest";
import type { ClockSnapshot } from "../../core/clock/snapshot";
import { formatBalance, formatHours } from "../format";
import {
  canGoToNextWeek,
  followCalendar,
  nextWeekStart,
  previousWeekStart,
  sessionNetMinutes,
  todayBalance,
} from "./today-figures";
import { day, session } from "./test-fixtures";

const summary = (fields: Partial<ClockSnapshot["today"]> = {}): ClockSnapshot["today"] => ({
  date: "2026-01-07",
  workedMinutes: 0,
  breakMinutes: 0,
  targetMinutes: 480,
  balanceMinutes: 0,
  flags: [],
  ...fields,
});

const snapshot = (fields: Partial<ClockSnapshot> = {}): ClockSnapshot => ({
  status: "out",
  since: null,
  projectId: null,
  today: summary(),
  serverSyncedAt: null,
  ...fields,
});

const now = new Date("2026-01-07T12:00:00.000Z");

describe("today's balance", () => {
  it.each([
    {
      name: "clocked out, 2 of 8 hours",
      snap: snapshot({ today: summary({ workedMinutes: 120 }) }),
      loaded: null,
      soll: "8:00 h",
      ist: "2:00 h",
      saldo: "-6:00",
      credit: 0,
    },
    {
      name: "clocked out, 8 of 8 hours",
      snap: snapshot({ today: summary({ workedMinutes: 480 }) }),
      loaded: null,
      soll: "8:00 h",
      ist: "8:00 h",
      saldo: "0:00",
      credit: 0,
    },
    {
      name: "credit from the served day counts in Ist",
      snap: snapshot({ today: summary({ workedMinutes: 60 }) }),
      loaded: day({ summary: summary({ workedMinutes: 60, creditMinutes: 30 }) }),
      soll: "8:00 h",
      ist: "1:30 h",
      saldo: "-6:30",
      credit: 30,
    },
    {
      name: "clocked in: the running minutes less the open entry's served breaks",
      snap: snapshot({ status: "in", since: "2026-01-07T10:00:00.000Z", openBreakMinutes: 5, today: summary({ workedMinutes: 60 }) }),
      loaded: day({ sessions: [session({ startAt: "2026-01-07T10:00:00.000Z", endAt: null, breakMinutes: 15, status: "open" })] }),
      soll: "8:00 h",
      ist: "2:45 h",
      saldo: "-5:15",
      credit: 0,
    },
    {
      name: "clocked in without a loaded day: the snapshot's open break",
      snap: snapshot({ status: "in", since: "2026-01-07T10:00:00.000Z", openBreakMinutes: 5, today: summary({ workedMinutes: 60 }) }),
      loaded: null,
      soll: "8:00 h",
      ist: "2:55 h",
      saldo: "-5:05",
      credit: 0,
    },
    {
      name: "on a break nothing runs",
      snap: snapshot({ status: "break", since: "2026-01-07T10:00:00.000Z", today: summary({ workedMinutes: 60 }) }),
      loaded: null,
      soll: "8:00 h",
      ist: "1:00 h",
      saldo: "-7:00",
      credit: 0,
    },
    {
      name: "without a snapshot the served day decides",
      snap: null,
      loaded: day({ summary: summary({ workedMinutes: 500 }) }),
      soll: "8:00 h",
      ist: "8:20 h",
      saldo: "+0:20",
      credit: 0,
    },
    { name: "nothing known", snap: null, loaded: null, soll: "0:00 h", ist: "0:00 h", saldo: "0:00", credit: 0 },
  ])("$name", ({ snap, loaded, soll, ist, saldo, credit }) => {
    const b = todayBalance(snap, loaded, now);
    expect(formatHours(b.soll)).toBe(soll);
    expect(formatHours(b.ist)).toBe(ist);
    expect(formatBalance(b.saldo)).toBe(saldo);
    expect(b.credit).toBe(credit);
  });

  it("follows the clock while clocked in", () => {
    const snap = snapshot({ status: "in", since: "2026-01-07T11:00:00.000Z", today: summary() });
    expect(todayBalance(snap, null, now).ist).toBe(60);
    expect(todayBalance(snap, null, new Date(now.getTime() + 30_000)).ist).toBe(60);
    expect(todayBalance(snap, null, new Date(now.getTime() + 60_000)).ist).toBe(61);
  });
});

describe("entry durations", () => {
  it.each([
    { s: session({ startAt: "2026-01-07T07:00:00.000Z", endAt: "2026-01-07T11:00:29.000Z", breakMinutes: 30 }), expected: 210 },
    { s: session({ startAt: "2026-01-07T07:00:00.000Z", endAt: "2026-01-07T11:00:30.000Z", breakMinutes: 0 }), expected: 241 },
    { s: session({ startAt: "2026-01-07T07:00:00.000Z", endAt: "2026-01-07T07:10:00.000Z", breakMinutes: 30 }), expected: 0 },
    { s: session({ startAt: "2026-01-07T11:30:00.000Z", endAt: null, breakMinutes: 0 }), expected: 30 },
  ])("$expected minutes", ({ s, expected }) => {
    expect(sessionNetMinutes(s, now)).toBe(expected);
  });
});

describe("week navigation", () => {
  const thisMonday = "2026-01-12";
  it("never goes past the current week", () => {
    let start = previousWeekStart(previousWeekStart(thisMonday));
    expect(start).toBe("2025-12-29");
    expect(canGoToNextWeek(start, thisMonday)).toBe(true);
    start = nextWeekStart(start, thisMonday);
    expect(start).toBe("2026-01-05");
    start = nextWeekStart(start, thisMonday);
    expect(start).toBe(thisMonday);
    expect(canGoToNextWeek(start, thisMonday)).toBe(false);
    expect(nextWeekStart(start, thisMonday)).toBe(thisMonday);
  });

  it.each([
    { name: "same week", start: "2026-01-05", known: "2026-01-05", monday: "2026-01-05", expected: { weekStart: "2026-01-05", knownMonday: "2026-01-05" } },
    { name: "the shown current week follows", start: "2026-01-05", known: "2026-01-05", monday: "2026-01-12", expected: { weekStart: "2026-01-12", knownMonday: "2026-01-12" } },
    { name: "a week navigated to stays", start: "2025-12-29", known: "2026-01-05", monday: "2026-01-12", expected: { weekStart: "2025-12-29", knownMonday: "2026-01-12" } },
  ])("following the calendar: $name", ({ start, known, monday, expected }) => {
    expect(followCalendar(start, known, monday)).toEqual(expected);
  });
});
