import { describe, expect, it } from "vitest";
import type { Policy } from "../../../core/server/records";
import { dayFigures, dayNotice, formatRequestedAt, rowPolicy, sessionChips, sessionDetails, sortedSessions } from "./day-figures";
import { day, session } from "../test-fixtures";

const tz = "Europe/Berlin";
const now = new Date("2026-01-07T12:00:00.000Z");
const direct: Policy = { allowed: "direct", message: "Direkt" };
const request: Policy = { allowed: "request", message: "Änderungen brauchen eine Freigabe." };

describe("formatRequestedAt", () => {
  it.each([
    { at: "2026-01-07T13:05:00.000Z", expected: "14:05 Uhr" },
    { at: "2026-02-03T13:05:00.000Z", expected: "3.2., 14:05 Uhr" },
    // 23:30 UTC is already the next local day in Berlin.
    { at: "2026-01-06T23:30:00.000Z", expected: "00:30 Uhr" },
  ])("$at reads $expected", ({ at, expected }) => {
    expect(formatRequestedAt(at, tz, now)).toBe(expected);
  });
});

describe("day figures", () => {
  const open = session({ startAt: "2026-01-07T10:00:00.000Z", endAt: null, breakMinutes: 10, status: "open" });
  const base = day({
    sessions: [open],
    summary: { date: "2026-01-07", workedMinutes: 60, breakMinutes: 0, targetMinutes: 480, balanceMinutes: 0, creditMinutes: 30, flags: [] },
    holiday: { name: "Heilige Drei Könige", fraction: 1 },
    absence: { kind: "sick", dayPart: "half" },
  });

  it("counts the open entry on the clock card's timeline: the device 600 s behind", () => {
    // The server holds the clock-in at 10:00; the device reads 10:20 when the server reads 10:30.
    const f = dayFigures(base, "2026-01-07", "in", new Date("2026-01-07T10:20:00.000Z"), tz, 600);
    expect(f.running).toBe(20);
    expect(dayFigures(base, "2026-01-07", "in", new Date("2026-01-07T10:20:00.000Z"), tz, null).running).toBe(10);
  });

  it.each([
    { name: "clocked in: the open entry runs", status: "in" as const, running: 110, ist: 200, balance: -280 },
    { name: "on a break nothing runs", status: "break" as const, running: 0, ist: 90, balance: -390 },
    { name: "without a snapshot nothing runs", status: null, running: 0, ist: 90, balance: -390 },
  ])("$name", ({ status, running, ist, balance }) => {
    const f = dayFigures(base, "2026-01-07", status, now, tz);
    expect(f).toMatchObject({ running, ist, balance, future: false });
    expect(f.notes).toEqual(["Feiertag: Heilige Drei Könige", "Krank (halber Tag)"]);
  });

  it("knows a future day and a day without record", () => {
    expect(dayFigures(null, "2026-01-08", "in", now, tz)).toMatchObject({ future: true, ist: 0, balance: 0, notes: [] });
    expect(dayFigures(null, "2026-01-07", "in", now, tz).future).toBe(false);
  });

  it("sorts entries by start", () => {
    const a = session({ id: "a", startAt: "2026-01-07T12:00:00.000Z" });
    const b = session({ id: "b", startAt: "2026-01-07T07:00:00.000Z" });
    expect(sortedSessions([a, b]).map((s) => s.id)).toEqual(["b", "a"]);
  });
});

describe("policies and notices", () => {
  const own: Policy = { allowed: "none", reason: "future", message: "Zukunft" };
  it.each([
    { name: "the entry's own policy wins", s: session({ policy: own }), d: day({ policy: { create: direct, update: request } }), expected: own },
    { name: "else the day's update policy", s: session(), d: day({ policy: { create: direct, update: request } }), expected: request },
    { name: "no policy record: read-only", s: session({ policy: own }), d: day(), expected: null },
  ])("row policy: $name", ({ s, d, expected }) => {
    expect(rowPolicy(s, d)).toEqual(expected);
  });

  it.each([
    { name: "request policy with entries", d: day({ sessions: [session()], policy: { create: direct, update: request } }), expected: request.message },
    { name: "direct policy", d: day({ sessions: [session()], policy: { create: direct, update: direct } }), expected: null },
    { name: "request policy without entries", d: day({ policy: { create: direct, update: request } }), expected: null },
    {
      name: "a lock replaces the policy message",
      d: day({ sessions: [session()], policy: { create: direct, update: request }, lock: { kind: "month", message: "Monat abgeschlossen." } }),
      expected: "Monat abgeschlossen.",
    },
  ])("day notice: $name", ({ d, expected }) => {
    expect(dayNotice(d)).toBe(expected);
  });
});

describe("entry rows", () => {
  it.each([
    { s: session(), chips: [] },
    { s: session({ status: "open" }), chips: ["green läuft"] },
    {
      s: session({ status: "incomplete", changed: true, pendingRequest: { id: "x", kind: "update", createdAt: "2026-01-07T08:00:00Z" } }),
      chips: ["red unvollständig", "null geändert", "amber Änderung beantragt"],
    },
    { s: session({ pendingRequest: { id: "x", kind: "delete", createdAt: "2026-01-07T08:00:00Z" } }), chips: ["amber Löschen beantragt"] },
  ])("chips $chips", ({ s, chips }) => {
    expect(sessionChips(s).map((c) => `${c.tone} ${c.text}`)).toEqual(chips);
  });

  it("names break, project with code and work location; unknown ones are left out", () => {
    const projects = [
      { id: "p1", name: "Intern", code: "INT" },
      { id: "p2", name: "Ohne Code", code: null },
    ];
    const locations = [{ id: "l1", name: "Büro Nord", kind: "office" as const }];
    expect(sessionDetails(session({ breakMinutes: 30, projectId: "p1", workLocationId: "l1" }), projects, locations)).toEqual([
      "Pause 0:30 h",
      "INT Intern",
      "Büro Nord",
    ]);
    expect(sessionDetails(session({ projectId: "p2", workLocationId: "l1" }), projects, null)).toEqual(["Ohne Code"]);
    expect(sessionDetails(session({ projectId: "gone", workLocationId: "gone" }), projects, locations)).toEqual([]);
  });
});
