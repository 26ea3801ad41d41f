import { describe, expect, it } from "vitest";
import { TZDate } from "@date-fns/tz";
import {
  addDays,
  defaultTimeZone,
  elapsedMinutes,
  formatDate,
  isoWeekday,
  localDate,
  minutesOfDay,
  mondayOf,
  parseDate,
  resetLocalDateMemoForTests,
  usableTimeZone,
} from "./day-math";

const utc = (text: string) => new Date(text);

describe("calendar dates", () => {
  it.each([
    [2026, 1, 5, "2026-01-05"],
    [2026, 12, 31, "2026-12-31"],
    [999, 3, 4, "0999-03-04"],
    [5, 1, 1, "0005-01-01"],
    [12345, 1, 1, "12345-01-01"],
  ])("formatDate(%i, %i, %i) = %s", (y, m, d, text) => {
    expect(formatDate(y, m, d)).toBe(text);
  });

  it("parseDate reads the three numbers", () => {
    expect(parseDate("2026-01-05")).toEqual({ year: 2026, month: 1, day: 5 });
    expect(parseDate("0999-12-31")).toEqual({ year: 999, month: 12, day: 31 });
  });

  it.each([
    ["2026-01-05", 1],
    ["2026-01-07", 3],
    ["2026-01-10", 6],
    ["2026-01-11", 7],
    ["2024-02-29", 4],
    ["2026-03-29", 7],
  ])("isoWeekday(%s) = %i", (date, weekday) => {
    expect(isoWeekday(date)).toBe(weekday);
  });

  it.each([
    ["2026-01-11", "2026-01-05"],
    ["2026-01-05", "2026-01-05"],
    ["2026-01-01", "2025-12-29"],
    ["2026-03-29", "2026-03-23"],
  ])("mondayOf(%s) = %s", (date, monday) => {
    expect(mondayOf(date)).toBe(monday);
  });

  it.each([
    ["2026-01-31", 1, "2026-02-01"],
    ["2024-02-28", 1, "2024-02-29"],
    ["2026-02-28", 1, "2026-03-01"],
    ["2026-03-01", -1, "2026-02-28"],
    ["2026-12-31", 1, "2027-01-01"],
    ["2026-01-01", -1, "2025-12-31"],
    ["2026-05-17", 0, "2026-05-17"],
    ["2026-03-28", 1, "2026-03-29"],
    ["2026-03-29", 1, "2026-03-30"],
    ["2026-10-25", 1, "2026-10-26"],
    ["2026-01-05", 365, "2027-01-05"],
    ["2026-01-05", -3653, "2016-01-05"],
    ["0099-01-01", -1, "0098-12-31"],
  ])("addDays(%s, %i) = %s", (date, n, result) => {
    expect(addDays(date, n)).toBe(result);
  });
});

describe("wall clock of the organisation's zone", () => {
  it("defaults to Europe/Berlin", () => {
    expect(defaultTimeZone).toBe("Europe/Berlin");
    expect(localDate(utc("2026-06-30T22:30:00Z"))).toBe("2026-07-01");
    expect(minutesOfDay(utc("2026-01-05T07:30:00Z"))).toBe(8 * 60 + 30);
  });

  it.each([
    ["2026-01-05T22:30:00Z", "Europe/Berlin", "2026-01-05"],
    ["2026-01-05T23:00:00Z", "Europe/Berlin", "2026-01-06"],
    ["2026-06-30T22:30:00Z", "Europe/Berlin", "2026-07-01"],
    ["2026-06-30T21:59:59.999Z", "Europe/Berlin", "2026-06-30"],
    ["2026-03-28T23:30:00Z", "Europe/Berlin", "2026-03-29"],
    ["2026-10-24T22:30:00Z", "Europe/Berlin", "2026-10-25"],
    ["2026-01-06T03:00:00Z", "America/New_York", "2026-01-05"],
    ["2026-01-05T23:30:00Z", "UTC", "2026-01-05"],
    ["2026-01-05T11:00:00Z", "Pacific/Kiritimati", "2026-01-06"],
  ])("localDate(%s, %s) = %s", (instant, zone, date) => {
    expect(localDate(utc(instant), zone)).toBe(date);
  });

  it.each([
    ["2026-03-29T00:59:00Z", 119],
    ["2026-03-29T01:00:00Z", 180],
    ["2026-03-29T02:00:00Z", 240],
    ["2026-10-25T00:30:00Z", 150],
    ["2026-10-25T01:30:00Z", 150],
    ["2026-10-25T02:30:00Z", 210],
    ["2026-01-05T22:59:59.999Z", 1439],
    ["2026-01-05T23:00:00Z", 0],
  ])("minutesOfDay(%s, Europe/Berlin) = %i", (instant, minutes) => {
    expect(minutesOfDay(utc(instant), "Europe/Berlin")).toBe(minutes);
  });

  it("accepts instants as Date, epoch milliseconds and ISO text alike", () => {
    const text = "2026-06-30T22:30:00.000Z";
    expect(localDate(text, "Europe/Berlin")).toBe("2026-07-01");
    expect(localDate(Date.parse(text), "Europe/Berlin")).toBe("2026-07-01");
    expect(minutesOfDay(text, "Europe/Berlin")).toBe(30);
  });

  it.each(["Mars/Olympus", "", "Europe/Berlin "])("an unknown zone %j raises", (zone) => {
    expect(() => localDate(utc("2026-01-05T12:00:00Z"), zone)).toThrow();
    expect(() => minutesOfDay(utc("2026-01-05T12:00:00Z"), zone)).toThrow();
  });

  it("an instant that does not parse raises", () => {
    expect(() => localDate("gestern", "Europe/Berlin")).toThrow();
    expect(() => localDate(new Date(Number.NaN), "Europe/Berlin")).toThrow();
  });

  it("a date that does not parse raises", () => {
    expect(() => addDays("kaputt", 1)).toThrow();
    expect(() => isoWeekday("")).toThrow();
  });
});

describe("elapsedMinutes", () => {
  const from = utc("2026-01-05T08:00:00.000Z");
  it.each([
    [0, 0],
    [29_999, 0],
    [30_000, 1],
    [89_999, 1],
    [90_000, 2],
    [3_600_000, 60],
    [-1, 0],
    [-90_000, 0],
  ])("%i ms give %i", (ms, minutes) => {
    expect(elapsedMinutes(from, new Date(from.getTime() + ms))).toBe(minutes);
  });

  it("counts real time across a daylight-saving change", () => {
    expect(elapsedMinutes(utc("2026-03-28T23:00:00Z"), utc("2026-03-29T03:00:00Z"))).toBe(240);
  });
});

describe("usableTimeZone", () => {
  it.each([
    { zone: "America/New_York", expected: "America/New_York" },
    { zone: "UTC", expected: "UTC" },
    { zone: "Mars/Olympus", expected: "Europe/Berlin" },
    { zone: "Europe/Berlin ", expected: "Europe/Berlin" },
    { zone: "", expected: "Europe/Berlin" },
    { zone: null, expected: "Europe/Berlin" },
    { zone: undefined, expected: "Europe/Berlin" },
  ])("$zone gives $expected", ({ zone, expected }) => {
    expect(usableTimeZone(zone)).toBe(expected);
  });
});

describe.runIf(process.env.HORVANT_NESTED_ZONE_RUN === "1")("device zone of the nested run", () => {
  it("is neither the organisation's nor UTC", () => {
    const januaryOffset = new Date("2026-01-05T12:00:00Z").getTimezoneOffset();
    expect([0, -60]).not.toContain(januaryOffset);
  });
});

describe("localDate worked out over a day's offset", () => {
  // The date as the zone's wall clock reads it, worked out on its own for every instant.
  const reference = (ms: number, zone: string) => {
    const zoned = new TZDate(ms, zone);
    return formatDate(zoned.getFullYear(), zoned.getMonth() + 1, zoned.getDate());
  };
  const zones = [
    "Europe/Berlin",
    "America/New_York",
    "Asia/Kolkata",
    "Australia/Lord_Howe",
    "Pacific/Chatham",
    "America/St_Johns",
    "Africa/Monrovia",
    "Pacific/Apia",
    "UTC",
    "Etc/GMT+5",
    "+05:30",
  ];
  const spans: Array<[string, string]> = [
    ["2026-03-27T00:00:00Z", "2026-04-07T00:00:00Z"],
    ["2026-10-23T00:00:00Z", "2026-11-03T00:00:00Z"],
    ["2011-12-28T00:00:00Z", "2012-01-02T00:00:00Z"],
    ["1972-04-28T00:00:00Z", "1972-05-03T00:00:00Z"],
  ];

  it.each(zones)("is the wall clock's date in %s at every 7 minutes around changes of offset", (zone) => {
    resetLocalDateMemoForTests();
    for (const [from, to] of spans) {
      for (let ms = Date.parse(from); ms < Date.parse(to); ms += 7 * 60_000 + 13_000) {
        expect(localDate(ms, zone), `${new Date(ms).toISOString()} ${zone}`).toBe(reference(ms, zone));
      }
    }
  });

  it("still fails for a zone the time-zone database does not know", () => {
    expect(() => localDate(0, "Mars/Olympus")).toThrow();
  });
});
