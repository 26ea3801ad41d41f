import type { Week, WeekDay, WeekTotals } from "../../../core/server/records";
import { parseDate } from "../../../core/clock/day-math";
import { formatHours, formatMinutes, weekdayShort } from "../../format";
import { absenceCode, absenceLabel } from "../absence";

/** Share of the target reached, per cent, capped at 100. */
export function weekFill(totals: WeekTotals): number {
  if (totals.target <= 0) return 0;
  return Math.min(100, (totals.ist / totals.target) * 100);
}

/** The credit still to come, drawn behind the fill; never wider than the rest of the bar. */
export function weekCreditFill(totals: WeekTotals, fill: number): number {
  if (totals.target <= 0) return 0;
  return Math.max(0, Math.min(100 - fill, (totals.expectedCredit / totals.target) * 100));
}

export function isCurrentWeek(week: Week | null): boolean {
  return week !== null && week.from <= week.today && week.today <= week.to;
}

/** Left text of the line under the progress bar, and whether it reads as an excess. */
export function weekStandingText(totals: WeekTotals): { text: string; over: boolean } {
  if (totals.target === 0) return { text: "Kein Soll in dieser Woche", over: false };
  if (totals.over > 0) return { text: `+${formatHours(totals.over)} über Soll`, over: true };
  if (totals.remaining > 0) return { text: `Noch ${formatHours(totals.remaining)} offen`, over: false };
  return { text: "Wochensoll erreicht", over: false };
}

export interface DayMarker {
  short: string;
  long: string;
}

export interface DayTile {
  value: number;
  barShare: number;
  marker: DayMarker | null;
  dim: boolean;
  label: string;
  valueText: string;
  barTone: "future" | "reached" | "plain";
}

function dayMonthText(date: string): string {
  const { month, day } = parseDate(date);
  return `${day}.${month}.`;
}

export function dayMarker(day: WeekDay): DayMarker | null {
  if (day.holiday) return { short: "F", long: `Feiertag: ${day.holiday.name}` };
  if (day.absence) {
    return { short: absenceCode(day.absence.kind), long: absenceLabel(day.absence.kind, day.absence.dayPart) };
  }
  return null;
}

export function dayTile(day: WeekDay, runningDate: string | null, running: number): DayTile {
  const value = day.workedMinutes + day.creditMinutes + (day.date === runningDate ? running : 0);
  const target = day.targetMinutes;
  const barShare = target > 0 ? Math.min(1, value / target) : value > 0 ? 1 : 0;
  const marker = dayMarker(day);
  const dim = day.future || day.outside;
  const parts = [weekdayShort(day.date), dayMonthText(day.date)];
  parts.push(day.future ? `Soll ${formatHours(target)}` : `Ist ${formatHours(value)} von ${formatHours(target)}`);
  if (marker) parts.push(marker.long);
  if (day.pendingRequests > 0) parts.push(`${day.pendingRequests} offene Anträge`);
  let valueText: string;
  if (day.future) valueText = target > 0 ? formatMinutes(target) : "\u2013";
  else valueText = value > 0 || target > 0 ? formatMinutes(value) : "\u2013";
  const barTone = day.future ? "future" : target > 0 && value >= target ? "reached" : "plain";
  return { value, barShare, marker, dim, label: parts.join(", "), valueText, barTone };
}

/** Legend entries in order of first appearance; a half day is named by its full-day label. */
export function weekLegend(days: readonly WeekDay[]): string[] {
  const entries: string[] = [];
  const add = (entry: string) => {
    if (!entries.includes(entry)) entries.push(entry);
  };
  for (const day of days) {
    if (day.holiday) add(`F ${day.holiday.name}`);
    if (day.absence) add(`${absenceCode(day.absence.kind)} ${absenceLabel(day.absence.kind, "full")}`);
  }
  return entries;
}
