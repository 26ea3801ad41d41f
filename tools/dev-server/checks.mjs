// Checks of request bodies, mirroring the records the server accepts.

const uuidPattern =
  /^(?:[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-8][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}|00000000-0000-0000-0000-000000000000|ffffffff-ffff-ffff-ffff-ffffffffffff)$/;
const instantPattern = /^(\d{4})-(\d{2})-(\d{2})T([01]\d|2[0-3]):[0-5]\d:[0-5]\d(\.\d+)?Z$/;
const datePattern = /^(\d{4})-(\d{2})-(\d{2})$/;
const timePattern = /^([01]\d|2[0-3]):([0-5]\d)$/;

export const punchTypes = ["clock_in", "clock_out", "break_start", "break_end"];

function realDate(year, month, day) {
  if (month < 1 || month > 12 || day < 1) return false;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  const lengths = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return day <= lengths[month - 1];
}

export function isPlainObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isUuid(value) {
  return typeof value === "string" && uuidPattern.test(value);
}

export function isInstant(value) {
  const m = typeof value === "string" ? instantPattern.exec(value) : null;
  return m !== null && realDate(Number(m[1]), Number(m[2]), Number(m[3]));
}

export function isDate(value) {
  const m = typeof value === "string" ? datePattern.exec(value) : null;
  return m !== null && realDate(Number(m[1]), Number(m[2]), Number(m[3]));
}

/** Minute of day of "HH:MM" (or 1440 for "24:00" when allowed), else null. */
export function timeMinutes(value, allowEndOfDay = false) {
  if (allowEndOfDay && value === "24:00") return 1440;
  const m = typeof value === "string" ? timePattern.exec(value) : null;
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
}

export function codePoints(text) {
  return [...text].length;
}

export function isReason(value) {
  if (typeof value !== "string") return false;
  const length = codePoints(value.trim());
  return length >= 3 && length <= 500;
}

export function isNote(value) {
  return typeof value === "string" && codePoints(value) <= 200;
}

export function isBreakMinutes(value) {
  return Number.isInteger(value) && value >= 0 && value <= 720;
}

function optionalNullableUuid(body, key) {
  return !(key in body) || body[key] === null || isUuid(body[key]);
}

/** Why the punch is malformed, or null. */
export function punchProblem(punch) {
  if (!isPlainObject(punch)) return "Die Stempelung ist kein Objekt.";
  if (!isUuid(punch.clientId)) return "clientId ist keine UUID.";
  if (!punchTypes.includes(punch.type)) return "Unbekannter Stempeltyp.";
  if (!isInstant(punch.at)) return "at ist kein gültiger Zeitpunkt.";
  if (!optionalNullableUuid(punch, "projectId")) return "projectId ist keine UUID.";
  if (!optionalNullableUuid(punch, "workLocationId")) return "workLocationId ist keine UUID.";
  if ("note" in punch && !isNote(punch.note)) return "Die Notiz ist zu lang.";
  return null;
}

/** Problems shared by the create and update bodies of an entry. */
export function entryFieldProblem(body) {
  if ("breakMinutes" in body && !isBreakMinutes(body.breakMinutes)) return "Die Pause muss zwischen 0 und 720 Minuten liegen.";
  if (!optionalNullableUuid(body, "projectId")) return "projectId ist keine UUID.";
  if (!optionalNullableUuid(body, "workLocationId")) return "workLocationId ist keine UUID.";
  if ("note" in body && body.note !== null && !isNote(body.note)) return "Die Notiz darf höchstens 200 Zeichen haben.";
  if (!isReason(body.reason)) return "Die Begründung muss 3 bis 500 Zeichen haben.";
  return null;
}
