import { describe, expect, it } from "vitest";
import { formatDateRange, formatSessionTime } from "./session-format";

describe("session and range texts", () => {
  it.each([
    { from: "2026-01-05", to: "2026-01-11", expected: "5.1.\u201311.1." },
    { from: "2026-12-28", to: "2027-01-03", expected: "28.12.\u20133.1." },
  ])("range $from to $to", ({ from, to, expected }) => {
    expect(formatDateRange(from, to)).toBe(expected);
  });

  it.each([
    { at: "2026-01-04T23:00:00.000Z", tz: "Europe/Berlin", expected: "00:00" },
    { at: "2026-03-29T00:30:00.000Z", tz: "Europe/Berlin", expected: "01:30" },
    { at: "2026-03-29T01:30:00.000Z", tz: "Europe/Berlin", expected: "03:30" },
    { at: "2026-10-25T00:30:00.000Z", tz: "Europe/Berlin", expected: "02:30" },
    { at: "2026-10-25T01:30:00.000Z", tz: "Europe/Berlin", expected: "02:30" },
    { at: "2026-01-05T07:05:00.000Z", tz: "UTC", expected: "07:05" },
  ])("$at in $tz is $expected", ({ at, tz, expected }) => {
    expect(formatSessionTime(at, tz)).toBe(expected);
  });
});
