import { describe, expect, it } from "vitest";
import type { Punch, PunchType, Status } from "../server/records";
import {
  engineStateFromSnapshot,
  fallbackPunchCheck,
  initialSnapshot,
  openSessionBreakMinutes,
  rejectText,
  snapshotFromStatus,
  validatePunch,
  type ClockSnapshot,
} from "./snapshot";

const zone = "Europe/Berlin";
const projectA = "11111111-1111-4111-8111-111111111111";
const projectB = "22222222-2222-4222-8222-222222222222";

function snap(over: Partial<ClockSnapshot> = {}): ClockSnapshot {
  return {
    status: "in",
    since: "2026-01-06T07:00:00.000Z", // 08:00 local
    projectId: projectA,
    today: { date: "2026-01-06", workedMinutes: 60, breakMinutes: 5, targetMinutes: 480, balanceMinutes: -420, creditMinutes: 30, flags: ["f"] },
    serverSyncedAt: "2026-01-06T07:00:01.000Z",
    ...over,
  };
}

function punch(type: PunchType, at: string, projectId: string | null = null): Punch {
  return { clientId: "33333333-3333-4333-8333-333333333333", type, at, projectId };
}

describe("validatePunch local apply", () => {
  it("clock_out deducts the running session's break and closes the day's balance", () => {
    const { next, reject } = validatePunch(snap({ openBreakMinutes: 30 }), punch("clock_out", "2026-01-06T11:00:00.000Z"), zone);
    expect(reject).toBeNull();
    expect(next).toEqual({
      status: "out",
      since: "2026-01-06T11:00:00.000Z",
      projectId: projectA,
      today: { date: "2026-01-06", workedMinutes: 60 + 210, breakMinutes: 5, targetMinutes: 480, balanceMinutes: 270 - 480, creditMinutes: 30, flags: ["f"] },
      serverSyncedAt: "2026-01-06T07:00:01.000Z",
      openBreakMinutes: 0,
    });
  });

  const minuteCases: Array<[string, ClockSnapshot, PunchType, string, { worked: number; breaks: number }]> = [
    ["break_end after 17:30 rounds up", snap({ status: "break", since: "2026-01-06T09:00:00.000Z" }), "break_end", "2026-01-06T09:17:30.000Z", { worked: 60, breaks: 5 + 18 }],
    ["break_end after 17:29 rounds down", snap({ status: "break", since: "2026-01-06T09:00:00.000Z" }), "break_end", "2026-01-06T09:17:29.000Z", { worked: 60, breaks: 5 + 17 }],
    ["clock_out from a break counts nothing", snap({ status: "break", since: "2026-01-06T09:00:00.000Z" }), "clock_out", "2026-01-06T10:00:00.000Z", { worked: 60, breaks: 5 }],
    ["break_start counts the work since", snap({ openBreakMinutes: 10 }), "break_start", "2026-01-06T09:00:00.000Z", { worked: 60 + 110, breaks: 5 }],
    ["break_start never subtracts below zero", snap({ openBreakMinutes: 500 }), "break_start", "2026-01-06T09:00:00.000Z", { worked: 60, breaks: 5 }],
    ["clock_in counts nothing", snap({ status: "out", since: "2026-01-06T07:00:00.000Z" }), "clock_in", "2026-01-06T09:00:00.000Z", { worked: 60, breaks: 5 }],
  ];
  it.each(minuteCases)("%s", (_name, before, type, at, expected) => {
    const { next, reject } = validatePunch(before, punch(type, at), zone);
    expect(reject).toBeNull();
    expect(next.today.workedMinutes).toBe(expected.worked);
    expect(next.today.breakMinutes).toBe(expected.breaks);
    expect(next.today.balanceMinutes).toBe(expected.worked - next.today.targetMinutes);
    expect(next.openBreakMinutes).toBe(0);
    expect(next.serverSyncedAt).toBe(before.serverSyncedAt);
  });

  it("a punch on a new local day starts an empty summary and counts all minutes since", () => {
    // 23:00 local on the 5th to 00:30 local on the 6th.
    const before = snap({ since: "2026-01-05T22:00:00.000Z", today: { ...snap().today, date: "2026-01-05" } });
    const { next } = validatePunch(before, punch("clock_out", "2026-01-05T23:30:00.000Z"), zone);
    expect(next.today).toEqual({ date: "2026-01-06", workedMinutes: 90, breakMinutes: 0, targetMinutes: 0, balanceMinutes: 90, flags: [] });
    expect("creditMinutes" in next.today).toBe(false);
  });

  const projectCases: Array<[string, PunchType, string | null, string | null, string | null]> = [
    ["clock_in takes the punch's project", "clock_in", projectB, projectA, projectB],
    ["clock_in without a project clears it", "clock_in", null, projectA, null],
    ["break_start keeps the snapshot's project", "break_start", projectB, projectA, projectA],
    ["clock_out keeps the snapshot's project", "clock_out", null, projectA, projectA],
  ];
  it.each(projectCases)("%s", (_name, type, punchProject, snapProject, expected) => {
    const status = type === "clock_in" ? "out" : "in";
    const { next, reject } = validatePunch(snap({ status, projectId: snapProject }), punch(type, "2026-01-06T09:00:00.000Z", punchProject), zone);
    expect(reject).toBeNull();
    expect(next.projectId).toBe(expected);
  });

  it("a rejected punch gives back the very snapshot, untouched", () => {
    const before = snap();
    const copy = structuredClone(before);
    const { next, reject } = validatePunch(before, punch("clock_in", "2026-01-06T09:00:00.000Z"), zone);
    expect(reject).toBe("already_in");
    expect(next).toBe(before);
    expect(before).toEqual(copy);
  });

  it("in without since: clock_in is accepted, clock_out is not_in", () => {
    const before = snap({ since: null });
    expect(validatePunch(before, punch("clock_in", "2026-01-06T09:00:00.000Z"), zone).reject).toBeNull();
    expect(validatePunch(before, punch("clock_out", "2026-01-06T09:00:00.000Z"), zone).reject).toBe("not_in");
  });

  it("applies to the initial snapshot of a first punch", () => {
    const first = initialSnapshot(zone, new Date("2026-01-05T23:30:00.000Z"));
    expect(first).toEqual({
      status: "out",
      since: null,
      projectId: null,
      today: { date: "2026-01-06", workedMinutes: 0, breakMinutes: 0, targetMinutes: 0, balanceMinutes: 0, flags: [] },
      serverSyncedAt: null,
    });
    const { next, reject } = validatePunch(first, punch("clock_in", "2026-01-05T23:30:00.000Z", projectA), zone);
    expect(reject).toBeNull();
    expect(next).toMatchObject({ status: "in", since: "2026-01-05T23:30:00.000Z", projectId: projectA });
  });
});

describe("validatePunch with a failing rule engine", () => {
  const badZone = "Not/A_Zone";
  const cases: Array<[string, ClockSnapshot, PunchType, string, string | null]> = [
    // The engine's order rule needs no zone and still decides.
    ["clock_in while in, before since", snap(), "clock_in", "2026-01-06T06:00:00.000Z", "out_of_order"],
    ["break_start while in, before since", snap(), "break_start", "2026-01-06T06:00:00.000Z", "out_of_order"],
    // From here on the engine needs the zone, fails, and the plain table decides.
    ["clock_in while in, session of an earlier day", snap({ today: { ...snap().today, date: "2026-01-05" } }), "clock_in", "2026-01-06T09:00:00.000Z", "already_in"],
    ["break_end while in", snap(), "break_end", "2026-01-06T09:00:00.000Z", "not_on_break"],
    ["clock_out while out", snap({ status: "out" }), "clock_out", "2026-01-06T09:00:00.000Z", "not_in"],
    ["clock_in while out", snap({ status: "out" }), "clock_in", "2026-01-06T09:00:00.000Z", null],
    ["clock_out while in", snap(), "clock_out", "2026-01-06T09:00:00.000Z", null],
  ];
  it.each(cases)("%s -> %s", (_name, before, type, at, expected) => {
    const verdict = validatePunch(before, punch(type, at), badZone);
    expect(verdict.reject).toBe(expected);
  });

  it("still applies an accepted punch, counting into the current summary", () => {
    const { next } = validatePunch(snap(), punch("clock_out", "2026-01-06T09:00:00.000Z"), badZone);
    expect(next.status).toBe("out");
    expect(next.today.date).toBe("2026-01-06");
    expect(next.today.workedMinutes).toBe(60 + 120);
  });

  it("survives a damaged since from the store", () => {
    const { next, reject } = validatePunch(snap({ since: "not a time" }), punch("clock_out", "2026-01-06T09:00:00.000Z"), zone);
    expect(reject).toBeNull();
    expect(next.today.workedMinutes).toBe(60);
  });
});

describe("fallbackPunchCheck", () => {
  const table: Record<PunchType, [string | null, string | null, string | null]> = {
    clock_in: [null, "already_in", "already_in"],
    clock_out: ["not_in", null, null],
    break_start: ["not_in", null, "already_on_break"],
    break_end: ["not_on_break", "not_on_break", null],
  };
  const cases = (Object.keys(table) as PunchType[]).flatMap((type) =>
    (["out", "in", "break"] as const).map((status, i) => [type, status, table[type][i]] as const),
  );
  it.each(cases)("%s in %s -> %s", (type, status, expected) => {
    expect(fallbackPunchCheck(status, type)).toBe(expected);
  });
});

describe("snapshot helpers", () => {
  it.each([
    ["month_locked", "Der Monat ist gesperrt \u2013 die Buchung wurde gespeichert, aber nicht angewendet."],
    ["already_in", "Du bist bereits eingestempelt."],
    ["clock_skew", "Die Uhrzeit dieses Geräts weicht zu stark ab."],
    ["weird_word", "Abgelehnt (weird_word)"],
    [null, "Abgelehnt (unbekannt)"],
    [undefined, "Abgelehnt (unbekannt)"],
    ["toString", "Abgelehnt (toString)"],
  ])("rejectText(%s)", (reason, text) => {
    expect(rejectText(reason)).toBe(text);
  });

  it.each([
    ["in", 30, 30],
    ["in", -5, 0],
    ["in", undefined, 0],
    ["break", 30, 0],
    ["out", 30, 0],
  ] as const)("openSessionBreakMinutes %s with %s -> %s", (status, minutes, expected) => {
    expect(openSessionBreakMinutes(snap({ status, openBreakMinutes: minutes }))).toBe(expected);
  });

  it("a status becomes a snapshot; a missing openBreakMinutes counts as 0", () => {
    const status = {
      employee: { id: "44444444-4444-4444-8444-444444444444", firstName: "A", lastName: "B" },
      organization: { id: "o", name: "Org", timezone: "Europe/Berlin" },
      state: "break",
      since: "2026-01-06T09:00:00Z",
      projectId: null,
      today: snap().today,
      serverTime: "2026-01-06T09:05:00Z",
      clockOffsetSeconds: 3,
    } as Status;
    expect(snapshotFromStatus(status)).toEqual({
      status: "break",
      since: "2026-01-06T09:00:00Z",
      projectId: null,
      today: snap().today,
      serverSyncedAt: "2026-01-06T09:05:00Z",
      openBreakMinutes: 0,
    });
  });

  it("the rule state's session is dated by the summary, not by since", () => {
    const state = engineStateFromSnapshot(snap({ since: "2026-01-05T22:00:00.000Z" }));
    expect(state.openSession).toEqual({ date: "2026-01-06", startAt: new Date("2026-01-05T22:00:00.000Z") });
    expect(engineStateFromSnapshot(snap({ status: "out" })).openSession).toBeNull();
    expect(engineStateFromSnapshot(snap({ since: null }))).toEqual({ status: "in", lastPunchAt: null, openSession: null });
  });
});
