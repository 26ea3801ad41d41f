import type { Day, DaySession, Week, WeekDay, WeekTotals } from "../../core/server/records";

/** Builders of served records for the tests of this folder. */

export function totals(fields: Partial<WeekTotals>): WeekTotals {
  return {
    target: 0,
    targetToDate: 0,
    worked: 0,
    credit: 0,
    ist: 0,
    balanceToDate: 0,
    expectedCredit: 0,
    remaining: 0,
    over: 0,
    ...fields,
  };
}

const mondayJan5 = Date.UTC(2026, 0, 5);

export function weekDay(index: number, fields: Partial<WeekDay> = {}): WeekDay {
  const date = new Date(mondayJan5 + index * 86_400_000).toISOString().slice(0, 10);
  return {
    date,
    weekday: index + 1,
    today: false,
    future: false,
    outside: false,
    inAccount: true,
    targetMinutes: 480,
    workedMinutes: 0,
    breakMinutes: 0,
    creditMinutes: 0,
    balanceMinutes: null,
    holiday: null,
    absence: null,
    flags: [],
    pendingRequests: 0,
    ...fields,
  };
}

export function week(fields: Partial<Week> = {}): Week {
  return {
    from: "2026-01-05",
    to: "2026-01-11",
    isoWeek: 2,
    today: "2026-01-07",
    days: [0, 1, 2, 3, 4, 5, 6].map((i) => weekDay(i, i >= 5 ? { targetMinutes: 0 } : {})),
    totals: totals({ target: 2400 }),
    open: null,
    serverTime: "2026-01-07T12:00:00.000Z",
    ...fields,
  };
}

export function session(fields: Partial<DaySession> = {}): DaySession {
  return {
    id: "5f0c7e1a-8d2b-4c3e-9f4a-1b2c3d4e5f60",
    startAt: "2026-01-07T07:00:00.000Z",
    endAt: "2026-01-07T11:00:00.000Z",
    breakMinutes: 0,
    projectId: null,
    status: "closed",
    source: "punch",
    ...fields,
  };
}

export function day(fields: Partial<Day> = {}): Day {
  return {
    date: "2026-01-07",
    sessions: [],
    punches: [],
    summary: {
      date: "2026-01-07",
      workedMinutes: 0,
      breakMinutes: 0,
      targetMinutes: 480,
      balanceMinutes: -480,
      flags: [],
    },
    ...fields,
  };
}
