// Calendar and wall-clock helpers for the company's time zone, on Intl only.

const formatters = new Map();

function partsFormatter(zone) {
  let format = formatters.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", {
      timeZone: zone,
      hourCycle: "h23",
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
    });
    formatters.set(zone, format);
  }
  return format;
}

/** Wall-clock fields of an instant (ms) in the zone. */
export function wallFields(ms, zone) {
  const fields = {};
  for (const part of partsFormatter(zone).formatToParts(new Date(ms))) {
    if (part.type !== "literal") fields[part.type] = Number(part.value);
  }
  return fields;
}

function pad(value, width = 2) {
  return String(value).padStart(width, "0");
}

export function formatDate(year, month, day) {
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

export function localDate(ms, zone) {
  const f = wallFields(ms, zone);
  return formatDate(f.year, f.month, f.day);
}

export function localMinutes(ms, zone) {
  const f = wallFields(ms, zone);
  return f.hour * 60 + f.minute;
}

export function localTime(ms, zone) {
  const minutes = localMinutes(ms, zone);
  return `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`;
}

function offsetMs(ms, zone) {
  const f = wallFields(ms, zone);
  const asUtc = Date.UTC(f.year, f.month - 1, f.day, f.hour, f.minute, f.second);
  return asUtc - (ms - (ms % 1000));
}

/** The instant (ms) at which the zone's wall clock shows the date at the given minute of day. */
export function wallToInstant(date, minuteOfDay, zone) {
  const [year, month, day] = date.split("-").map(Number);
  const naive = Date.UTC(year, month - 1, day, 0, minuteOfDay);
  let guess = naive - offsetMs(naive, zone);
  const second = naive - offsetMs(guess, zone);
  if (second !== guess) guess = second;
  return guess;
}

function utcDate(date) {
  const [year, month, day] = date.split("-").map(Number);
  return new Date(Date.UTC(year, month - 1, day));
}

export function addDays(date, days) {
  const d = utcDate(date);
  d.setUTCDate(d.getUTCDate() + days);
  return formatDate(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
}

export function isoWeekday(date) {
  const weekday = utcDate(date).getUTCDay();
  return weekday === 0 ? 7 : weekday;
}

export function mondayOf(date) {
  return addDays(date, 1 - isoWeekday(date));
}

export function isoWeekNumber(date) {
  const thursday = addDays(date, 4 - isoWeekday(date));
  const jan1 = `${thursday.slice(0, 4)}-01-01`;
  const dayOfYear = Math.round((utcDate(thursday) - utcDate(jan1)) / 86_400_000);
  return Math.floor(dayOfYear / 7) + 1;
}

export function isoInstant(ms) {
  return new Date(ms).toISOString();
}
