import { minutesOfDay, parseDate } from "../../core/clock/day-math";
import { formatClockTime } from "../format";

export function formatSessionTime(at: string, tz: string): string {
  return formatClockTime(minutesOfDay(new Date(at), tz));
}

function dayMonth(date: string): string {
  const { month, day } = parseDate(date);
  return `${day}.${month}.`;
}

export function formatDateRange(from: string, to: string): string {
  return `${dayMonth(from)}\u2013${dayMonth(to)}`;
}
