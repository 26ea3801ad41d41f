import { isoWeekday, minutesOfDay, parseDate } from "../core/clock/day-math";

export const weekdayShortNames = ["", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"] as const;
export const weekdayNames = ["", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"] as const;
export const monthNames = [
  "",
  "Januar",
  "Februar",
  "März",
  "April",
  "Mai",
  "Juni",
  "Juli",
  "August",
  "September",
  "Oktober",
  "November",
  "Dezember",
] as const;

/** Rounds to a whole number, halves towards positive infinity. */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

export function formatMinutes(minutes: number): string {
  const sign = minutes < 0 ? "-" : "";
  const a = Math.abs(roundHalfUp(minutes));
  return `${sign}${Math.floor(a / 60)}:${twoDigits(a % 60)}`;
}

export function formatHours(minutes: number): string {
  return `${formatMinutes(minutes)} h`;
}

export function formatBalance(minutes: number): string {
  return minutes > 0 ? `+${formatMinutes(minutes)}` : formatMinutes(minutes);
}

export function formatClockTime(minutes: number): string {
  const t = ((roundHalfUp(minutes) % 1440) + 1440) % 1440;
  return `${twoDigits(Math.floor(t / 60))}:${twoDigits(t % 60)}`;
}

/** Minutes since midnight of a typed time ("8:30", "0830", "830"), or null. */
export function parseTime(text: string): number | null {
  const match = /^(\d{1,2}):?([0-5]\d)$/.exec(text.trim());
  if (!match) return null;
  const hour = Number(match[1]);
  if (hour > 23) return null;
  return hour * 60 + Number(match[2]);
}

export function weekdayShort(date: string): string {
  return weekdayShortNames[isoWeekday(date)];
}

export function weekdayLong(date: string): string {
  return weekdayNames[isoWeekday(date)];
}

export function formatShortDate(date: string): string {
  const { month, day } = parseDate(date);
  return `${weekdayShort(date)}, ${day}.${month}.`;
}

export function formatLongDate(date: string): string {
  const { year, month, day } = parseDate(date);
  return `${weekdayLong(date)}, ${day}. ${monthNames[month]} ${year}`;
}

/**
 * Hours and minutes of an instant in a zone, read by the day math so that times and day bounds
 * always agree on what a zone is; a zone it does not take falls back to the device's, an
 * unreadable instant gives a dash.
 */
export function formatTimeInZone(instant: string, zone: string): string {
  const date = new Date(instant);
  if (!Number.isFinite(date.getTime())) return "–";
  let minutes: number;
  try {
    minutes = minutesOfDay(date, zone);
  } catch {
    minutes = date.getHours() * 60 + date.getMinutes();
  }
  return formatClockTime(minutes);
}
