import type { Day, DaySession, DaySummary } from "../../core/server/records";
import type { ClockSnapshot } from "../../core/clock/snapshot";
import { addDays } from "../../core/clock/day-math";
import { runningMinutes } from "./week-totals";

const minuteMs = 60_000;

export interface TodayBalance {
  summary: DaySummary | null;
  worked: number;
  credit: number;
  ist: number;
  soll: number;
  saldo: number;
}

/**
 * Today's figures: worked time follows the device's clock snapshot (so it runs live),
 * target and credit come from the served day when it is today's, else from the snapshot.
 */
export function todayBalance(
  snapshot: ClockSnapshot | null,
  todayDay: Day | null,
  now: Date,
): TodayBalance {
  const summary = todayDay?.summary ?? snapshot?.today ?? null;
  let worked: number;
  if (snapshot) {
    let openBreak = 0;
    if (snapshot.status === "in") {
      const open = todayDay?.sessions.find((s) => s.endAt === null);
      openBreak = open ? open.breakMinutes : (snapshot.openBreakMinutes ?? 0);
    }
    const running =
      snapshot.status === "in" && snapshot.since ? runningMinutes(snapshot.since, openBreak, now) : 0;
    worked = snapshot.today.workedMinutes + running;
  } else {
    worked = summary?.workedMinutes ?? 0;
  }
  const credit = summary?.creditMinutes ?? 0;
  const soll = summary?.targetMinutes ?? 0;
  const ist = worked + credit;
  return { summary, worked, credit, ist, soll, saldo: ist - soll };
}

/** Net minutes of an entry, rounded to the nearest minute; an open entry runs until now. */
export function sessionNetMinutes(
  session: Pick<DaySession, "startAt" | "endAt" | "breakMinutes">,
  now: Date,
): number {
  const start = Date.parse(session.startAt);
  const end = session.endAt === null ? now.getTime() : Date.parse(session.endAt);
  if (Number.isNaN(start) || Number.isNaN(end)) return 0;
  return Math.max(0, Math.round((end - start) / minuteMs) - session.breakMinutes);
}

export function canGoToNextWeek(weekStart: string, thisMonday: string): boolean {
  return weekStart < thisMonday;
}

export function nextWeekStart(weekStart: string, thisMonday: string): string {
  const next = addDays(weekStart, 7);
  return next > thisMonday ? thisMonday : next;
}

export function previousWeekStart(weekStart: string): string {
  return addDays(weekStart, -7);
}

/**
 * When the calendar passes into a new week, a card that showed the current week follows it;
 * a week the user navigated to stays.
 */
export function followCalendar(
  weekStart: string,
  knownMonday: string,
  thisMonday: string,
): { weekStart: string; knownMonday: string } {
  if (thisMonday === knownMonday) return { weekStart, knownMonday };
  return { weekStart: weekStart === knownMonday ? thisMonday : weekStart, knownMonday: thisMonday };
}
