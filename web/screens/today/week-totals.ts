import type { Week, WeekTotals } from "../../core/server/records";
import { serverNow } from "../../core/clock/timeline";

const minuteMs = 60_000;

/** Recomputes the four derived totals from the five served inputs. */
export function withDerivedTotals(totals: WeekTotals): WeekTotals {
  const ist = totals.worked + totals.credit;
  const expected = ist + totals.expectedCredit;
  return {
    ...totals,
    ist,
    balanceToDate: ist - totals.targetToDate,
    remaining: Math.max(0, totals.target - expected),
    over: Math.max(0, expected - totals.target),
  };
}

/** Adds running minutes to `worked`; with nothing to add the served figures stay exactly as served. */
export function addRunningMinutes(totals: WeekTotals, minutes: number): WeekTotals {
  const n = Math.max(0, Math.round(minutes));
  if (!Number.isFinite(n) || n === 0) return totals;
  return withDerivedTotals({ ...totals, worked: totals.worked + n });
}

/** Net minutes of an open entry at `now`: elapsed whole minutes (cut down) less its breaks. */
export function runningMinutes(startAt: string, breakMinutes: number, now: Date): number {
  const start = Date.parse(startAt);
  if (Number.isNaN(start)) return 0;
  const elapsed = Math.floor((now.getTime() - start) / minuteMs);
  return Math.max(0, elapsed - Math.max(0, breakMinutes));
}

export interface WeekWithRunning {
  totals: WeekTotals;
  runningDate: string | null;
  running: number;
}

/**
 * What the week overview shows: the served totals plus the running entry when its day counts,
 * counted on the clock card's timeline (the device clock's offset beyond the threshold).
 */
export function weekWithRunning(week: Week, now: Date, clockOffsetSeconds: number | null = null): WeekWithRunning {
  const served: WeekWithRunning = { totals: week.totals, runningDate: null, running: 0 };
  const open = week.open;
  if (!open) return served;
  const day = week.days.find((d) => d.date === open.date);
  if (!day || !day.inAccount) return served;
  const running = runningMinutes(open.startAt, open.breakMinutes, serverNow(now, clockOffsetSeconds));
  return { totals: addRunningMinutes(week.totals, running), runningDate: open.date, running };
}
