import { TZDate, tzOffset } from "@date-fns/tz";

export const defaultTimeZone = "Europe/Berlin";

/** An instant as the callers hold it: a Date, epoch milliseconds or an ISO-8601 text. */
export type Instant = Date | number | string;

const minuteMs = 60_000;

export interface DateParts {
  year: number;
  month: number;
  day: number;
}

function pad(value: number, width: number): string {
  const sign = value < 0 ? "-" : "";
  return sign + String(Math.abs(value)).padStart(width, "0");
}

export function formatDate(year: number, month: number, day: number): string {
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
}

export function parseDate(date: string): DateParts {
  const [year, month, day] = date.split("-").map(Number);
  return { year, month, day };
}

function utcMidnight(date: string, plusDays = 0): Date {
  const { year, month, day } = parseDate(date);
  const result = new Date(0);
  result.setUTCFullYear(year, month - 1, day + plusDays);
  if (!Number.isFinite(result.getTime())) throw new RangeError(`Ungültiges Datum: ${date}`);
  return result;
}

export function isoWeekday(date: string): number {
  const weekday = utcMidnight(date).getUTCDay();
  return weekday === 0 ? 7 : weekday;
}

export function addDays(date: string, days: number): string {
  const moved = utcMidnight(date, days);
  return formatDate(moved.getUTCFullYear(), moved.getUTCMonth() + 1, moved.getUTCDate());
}

export function mondayOf(date: string): string {
  return addDays(date, 1 - isoWeekday(date));
}

function instantMs(instant: Instant): number {
  const ms = instant instanceof Date ? instant.getTime() : new Date(instant).getTime();
  if (!Number.isFinite(ms)) throw new RangeError(`Ungültiger Zeitpunkt: ${String(instant)}`);
  return ms;
}

// The zoned date is only built and read field by field; an unknown zone name shows up as
// an invalid date, which must raise so that callers can fall back.
function wallClock(instant: Instant, zone: string): TZDate {
  const zoned = new TZDate(instantMs(instant), zone);
  if (!Number.isFinite(zoned.getFullYear()) || !Number.isFinite(zoned.getHours())) {
    throw new RangeError(`Unbekannte Zeitzone: ${zone}`);
  }
  return zoned;
}

// The local date of an instant is asked again and again for the same punches (every status is
// laid under every waiting punch): the answers are kept, per zone and exact instant. Only
// answers are kept, never failures; the memo forgets everything when it grows too large.
const localDateMemoLimit = 100_000;
let localDateMemo = new Map<string, Map<number, string>>();
let localDateMemoSize = 0;

/** Test and benchmark hook: forgets the kept local dates. */
export function resetLocalDateMemoForTests(): void {
  localDateMemo = new Map();
  localDateMemoSize = 0;
  dayOffsets = new Map();
}

// A zone's offset from UTC over one UTC day, in minutes, when it is the same at the day's first
// and last millisecond (no change of offset within it; a zone changes at most once a day); else
// null, and the instant is worked out on its own.
const utcDayMs = 86_400_000;
let dayOffsets = new Map<string, Map<number, number | null>>();

function offsetOverDay(zone: string, day: number): number | null {
  let perZone = dayOffsets.get(zone);
  if (perZone === undefined) dayOffsets.set(zone, (perZone = new Map()));
  let offset = perZone.get(day);
  if (offset === undefined) {
    const first = tzOffset(zone, new Date(day * utcDayMs));
    const last = tzOffset(zone, new Date(day * utcDayMs + utcDayMs - 1));
    offset = Number.isFinite(first) && first === last ? first : null;
    if (perZone.size > localDateMemoLimit) perZone.clear();
    perZone.set(day, offset);
  }
  return offset;
}

function dateAtOffset(ms: number, offsetMinutes: number): string {
  const shifted = new Date(ms + offsetMinutes * minuteMs);
  return formatDate(shifted.getUTCFullYear(), shifted.getUTCMonth() + 1, shifted.getUTCDate());
}

export function localDate(instant: Instant, zone: string = defaultTimeZone): string {
  const ms = instantMs(instant);
  const known = localDateMemo.get(zone)?.get(ms);
  if (known !== undefined) return known;
  const offset = offsetOverDay(zone, Math.floor(ms / utcDayMs));
  let date: string;
  if (offset !== null) {
    date = dateAtOffset(ms, offset);
  } else {
    const zoned = wallClock(ms, zone);
    date = formatDate(zoned.getFullYear(), zoned.getMonth() + 1, zoned.getDate());
  }
  if (localDateMemoSize >= localDateMemoLimit) {
    localDateMemo = new Map();
    localDateMemoSize = 0;
  }
  let perZone = localDateMemo.get(zone);
  if (perZone === undefined) localDateMemo.set(zone, (perZone = new Map()));
  perZone.set(ms, date);
  localDateMemoSize++;
  return date;
}

/**
 * The zone when the day math can work in it, else the default zone: the one rule for a zone the
 * server names that the time-zone database does not know, so that engine and screens agree.
 */
export function usableTimeZone(zone: string | null | undefined): string {
  if (typeof zone !== "string" || zone === "") return defaultTimeZone;
  try {
    const date = localDate(0, zone);
    const minutes = minutesOfDay(0, zone);
    return /^\d{4,}-\d{2}-\d{2}$/.test(date) && Number.isFinite(minutes) ? zone : defaultTimeZone;
  } catch {
    return defaultTimeZone;
  }
}

export function minutesOfDay(instant: Instant, zone: string = defaultTimeZone): number {
  const zoned = wallClock(instant, zone);
  return zoned.getHours() * 60 + zoned.getMinutes();
}

export function elapsedMinutes(from: Instant, to: Instant): number {
  const minutes = Math.floor((instantMs(to) - instantMs(from) + minuteMs / 2) / minuteMs);
  return Math.max(0, minutes);
}
