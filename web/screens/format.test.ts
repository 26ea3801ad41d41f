import { describe, expect, it } from "vitest";
import {
  formatBalance,
  formatClockTime,
  formatHours,
  formatLongDate,
  formatMinutes,
  formatShortDate,
  formatTimeInZone,
  monthNames,
  parseTime,
  weekdayLong,
  weekdayNames,
  weekdayShort,
  weekdayShortNames,
} from "./format";
import { localDate, minutesOfDay } from "../core/clock/day-math";

describe("durations", () => {
  it.each([
    [0, "0:00"],
    [125, "2:05"],
    [462, "7:42"],
    [600, "10:00"],
    [1500, "25:00"],
    [-90, "-1:30"],
    [59.5, "1:00"],
    [2.5, "0:03"],
    [-2.5, "-0:02"],
    [-90.5, "-1:30"],
    [-0.4, "-0:00"],
    [0.4, "0:00"],
  ])("formatMinutes(%d) = %s", (minutes, text) => {
    expect(formatMinutes(minutes)).toBe(text);
  });

  it.each([
    [462, "7:42 h"],
    [-30, "-0:30 h"],
    [0, "0:00 h"],
  ])("formatHours(%d) = %s", (minutes, text) => {
    expect(formatHours(minutes)).toBe(text);
  });

  it.each([
    [0, "0:00"],
    [1, "+0:01"],
    [45, "+0:45"],
    [-45, "-0:45"],
    [0.4, "+0:00"],
    [-0.4, "-0:00"],
  ])("formatBalance(%d) = %s", (minutes, text) => {
    expect(formatBalance(minutes)).toBe(text);
  });
});

describe("times of day", () => {
  it.each([
    [485, "08:05"],
    [0, "00:00"],
    [1439, "23:59"],
    [1440, "00:00"],
    [-30, "23:30"],
    [1500, "01:00"],
    [-1440, "00:00"],
    [2879.6, "00:00"],
    [59.5, "01:00"],
  ])("formatClockTime(%d) = %s", (minutes, text) => {
    expect(formatClockTime(minutes)).toBe(text);
  });

  it.each<[string, number | null]>([
    ["8:30", 510],
    ["08:30", 510],
    ["830", 510],
    ["0830", 510],
    ["  7:45 ", 465],
    ["\t23:59\n", 1439],
    ["0:00", 0],
    ["000", 0],
    ["123", 83],
    ["24:00", null],
    ["7:5", null],
    ["7", null],
    ["7:60", null],
    ["9.15", null],
    ["", null],
    ["   ", null],
    ["08:30:00", null],
    ["12345", null],
    ["-1:00", null],
    ["8 30", null],
    ["٠٨:٣٠", null],
  ])("parseTime(%j) = %s", (text, minutes) => {
    expect(parseTime(text)).toBe(minutes);
  });
});

describe("dates", () => {
  it("name tables are indexed from 1", () => {
    expect(weekdayShortNames).toEqual(["", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"]);
    expect(weekdayNames.slice(1)).toEqual(["Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"]);
    expect(monthNames[0]).toBe("");
    expect(monthNames[3]).toBe("März");
    expect(monthNames[12]).toBe("Dezember");
    expect(monthNames).toHaveLength(13);
  });

  it.each([
    ["2026-01-05", "Mo", "Montag", "Mo, 5.1.", "Montag, 5. Januar 2026"],
    ["2026-12-24", "Do", "Donnerstag", "Do, 24.12.", "Donnerstag, 24. Dezember 2026"],
    ["2026-03-01", "So", "Sonntag", "So, 1.3.", "Sonntag, 1. März 2026"],
    ["2026-01-11", "So", "Sonntag", "So, 11.1.", "Sonntag, 11. Januar 2026"],
    ["2024-02-29", "Do", "Donnerstag", "Do, 29.2.", "Donnerstag, 29. Februar 2024"],
  ])("%s", (date, short, long, shortDate, longDate) => {
    expect(weekdayShort(date)).toBe(short);
    expect(weekdayLong(date)).toBe(long);
    expect(formatShortDate(date)).toBe(shortDate);
    expect(formatLongDate(date)).toBe(longDate);
  });
});

describe("formatTimeInZone", () => {
  it.each([
    ["2026-01-05T07:05:00Z", "Europe/Berlin", "08:05"],
    ["2026-01-05T07:05:00Z", "UTC", "07:05"],
    ["2026-07-05T07:05:00Z", "Europe/Berlin", "09:05"],
    ["2026-07-05T07:05:00Z", "UTC", "07:05"],
    ["2026-01-05T22:59:00Z", "Europe/Berlin", "23:59"],
    ["2026-01-05T23:00:00Z", "Europe/Berlin", "00:00"],
    ["2026-03-29T01:00:00.000Z", "Europe/Berlin", "03:00"],
    ["2026-01-05T07:05:00Z", "America/New_York", "02:05"],
    ["2026-01-05T07:05:00Z", "Asia/Kolkata", "12:35"],
  ])("%s in %s is %s", (instant, zone, text) => {
    expect(formatTimeInZone(instant, zone)).toBe(text);
  });

  it("falls back to the device's zone for a zone it does not know", () => {
    const instant = "2026-01-05T07:05:00Z";
    const local = new Date(instant);
    const expected = `${String(local.getHours()).padStart(2, "0")}:${String(local.getMinutes()).padStart(2, "0")}`;
    expect(formatTimeInZone(instant, "Mars/Olympus")).toBe(expected);
    expect(formatTimeInZone(instant, "")).toBe(expected);
  });

  it.each([
    ["+05:00", "2026-01-05T07:05:00Z", "12:05", "2026-01-05"],
    ["-03:30", "2026-01-05T02:05:00Z", "22:35", "2026-01-04"],
    ["+05:00", "2026-01-05T19:30:00Z", "00:30", "2026-01-06"],
  ])("reads the offset zone %s as the day math does (%s)", (zone, instant, time, day) => {
    expect(formatTimeInZone(instant, zone)).toBe(time);
    expect(formatClockTime(minutesOfDay(instant, zone))).toBe(time);
    expect(localDate(instant, zone)).toBe(day);
  });

  it("shows a dash for an instant that does not parse", () => {
    expect(formatTimeInZone("gestern", "Europe/Berlin")).toBe("–");
  });
});
