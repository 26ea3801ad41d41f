import { z } from "./zod";

const maxInteger = 9_007_199_254_740_991;

/** Number of Unicode code points; a character outside the BMP counts once. */
export function codePointLength(text: string): number {
  let count = 0;
  for (const _ of text) count++;
  return count;
}

function isLeapYear(year: number): boolean {
  return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function isRealDate(year: number, month: number, day: number): boolean {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

const datePattern = /^(\d{4})-(\d{2})-(\d{2})$/;
const instantPattern = /^(\d{4})-(\d{2})-(\d{2})T([01]\d|2[0-3]):[0-5]\d:[0-5]\d(\.\d+)?Z$/;
const uuidPattern =
  /^(?:[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-8][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}|00000000-0000-0000-0000-000000000000|ffffffff-ffff-ffff-ffff-ffffffffffff)$/;
const timePattern = /^([01]\d|2[0-3]):[0-5]\d$/;

export function isCalendarDate(text: string): boolean {
  const match = datePattern.exec(text);
  return match !== null && isRealDate(Number(match[1]), Number(match[2]), Number(match[3]));
}

export function isInstant(text: string): boolean {
  const match = instantPattern.exec(text);
  return match !== null && isRealDate(Number(match[1]), Number(match[2]), Number(match[3]));
}

export function isUuid(text: string): boolean {
  return uuidPattern.test(text);
}

export function isWallTime(text: string): boolean {
  return timePattern.test(text);
}

export function isEndTime(text: string): boolean {
  return text === "24:00" || timePattern.test(text);
}

function parsesAsAbsoluteUrl(text: string): boolean {
  try {
    new URL(text);
    return true;
  } catch {
    return false;
  }
}

export const uuidSchema = z.string().check(z.refine(isUuid));
export const instantSchema = z.string().check(z.refine(isInstant));
export const dateSchema = z.string().check(z.refine(isCalendarDate));
export const timeSchema = z.string().check(z.refine(isWallTime));
export const endTimeSchema = z.string().check(z.refine(isEndTime));

export const urlSchema = z.pipe(
  z.string().check(z.refine((text) => parsesAsAbsoluteUrl(text.trim()))),
  z.transform((text: string) => text.trim().replace(/[\t\n\r]/g, "")),
);

export function integerBetween(min: number, max: number) {
  return z.number().check(z.int(), z.minimum(min), z.maximum(max));
}

export const integerSchema = integerBetween(-maxInteger, maxInteger);

/** A string whose length, counted in code points, lies within the bounds. */
export function codePointString(min: number, max: number = Number.POSITIVE_INFINITY) {
  return z.string().check(
    z.refine((text) => {
      const length = codePointLength(text);
      return length >= min && length <= max;
    }),
  );
}

/** Trimmed of white space at both ends, then 3 to 500 code points. */
export const reasonSchema = z.string().check(
  z.trim(),
  z.refine((text) => {
    const length = codePointLength(text);
    return length >= 3 && length <= 500;
  }),
);

export const noteSchema = codePointString(0, 200);
export const breakMinutesSchema = integerBetween(0, 720);
