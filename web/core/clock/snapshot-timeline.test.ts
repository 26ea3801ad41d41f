import { describe, expect, it } from "vitest";
import type { ClockState, PunchType, Status } from "../server/records";
import { snapshotFromStatus, validatePunch, withWaitingPunches, type ClockSnapshot } from "./snapshot";
import type { RejectReason } from "./rules";

const zone = "Europe/Berlin";
const day = "2026-01-06";
const t = (hhmm: string) => `${day}T${hhmm}:00.000Z`;

function status(state: ClockState, since: string | null, clockOffsetSeconds: number | null = null): Status {
  return {
    employee: { id: "5b3e7c1a-2f4d-4e8a-9c61-0d2b7f9a1e01", firstName: "Erika", lastName: "Mustermann" },
    organization: { id: "org", name: "Musterfirma GmbH", timezone: zone },
    state,
    since,
    projectId: null,
    workLocationId: null,
    today: { date: day, workedMinutes: 0, breakMinutes: 0, targetMinutes: 480, balanceMinutes: -480, flags: [] },
    openBreakMinutes: 0,
    serverTime: t("12:00"),
    clockOffsetSeconds,
  };
}

const waiting = (type: PunchType, at: string) => ({ type, at, projectId: null });

describe("waiting punches laid over a server status", () => {
  const cases: Array<{ name: string; from: Status; queue: ReturnType<typeof waiting>[]; state: ClockState; since: string | null }> = [
    { name: "an empty queue leaves the server's word", from: status("out", t("07:00")), queue: [], state: "out", since: t("07:00") },
    { name: "a clock-in the server does not know yet", from: status("out", null), queue: [waiting("clock_in", t("08:00"))], state: "in", since: t("08:00") },
    {
      name: "three punches behind an old status",
      from: status("out", t("07:00")),
      queue: [waiting("clock_in", t("08:00")), waiting("break_start", t("09:00")), waiting("break_end", t("09:30"))],
      state: "in",
      since: t("09:30"),
    },
    {
      name: "out of order in the list, oldest first all the same",
      from: status("out", t("07:00")),
      queue: [waiting("break_end", t("09:30")), waiting("clock_in", t("08:00")), waiting("break_start", t("09:00"))],
      state: "in",
      since: t("09:30"),
    },
    { name: "a clock-in the status already holds (its answer was lost)", from: status("in", t("08:00")), queue: [waiting("clock_in", t("08:00"))], state: "in", since: t("08:00") },
    { name: "a break start the status already holds", from: status("break", t("09:00")), queue: [waiting("break_start", t("09:00"))], state: "break", since: t("09:00") },
    { name: "a break end the status already holds", from: status("in", t("08:00")), queue: [waiting("break_end", t("09:30"))], state: "in", since: t("08:00") },
    { name: "a clock-out the status already holds", from: status("out", t("16:00")), queue: [waiting("clock_out", t("16:00"))], state: "out", since: t("16:00") },
    {
      name: "a batch answered in part: the rest goes on top",
      from: status("in", t("08:00")),
      queue: [waiting("break_start", t("09:00")), waiting("break_end", t("09:30")), waiting("clock_out", t("16:00"))],
      state: "out",
      since: t("16:00"),
    },
    {
      name: "a punch older than what the server holds is passed over",
      from: status("in", t("10:00")),
      queue: [waiting("clock_in", t("08:00")), waiting("clock_out", t("11:00"))],
      state: "out",
      since: t("11:00"),
    },
  ];

  it.each(cases)("$name", ({ from, queue, state, since }) => {
    const next = withWaitingPunches(snapshotFromStatus(from), queue, zone);
    expect(next.status).toBe(state);
    expect(next.since).toBe(since);
  });

  it("changes neither the status's snapshot nor the queue", () => {
    const base = snapshotFromStatus(status("out", null));
    const copy = structuredClone(base);
    const queue = [waiting("clock_in", t("08:00"))];
    withWaitingPunches(base, queue, zone);
    expect(base).toEqual(copy);
    expect(queue).toEqual([waiting("clock_in", t("08:00"))]);
  });
});

describe("the server's since on the device's clock", () => {
  const serverSince = t("08:00");
  const minute = 60_000;
  // A punch made `realMs` after the server's since, stamped by a device whose clock is `offset` seconds behind.
  const stamped = (offset: number | null, realMs: number) => new Date(Date.parse(serverSince) + realMs - (offset ?? 0) * 1000).toISOString();

  const cases: Array<{ name: string; offset: number | null; realMs: number; type: PunchType; reject: RejectReason | null }> = [
    { name: "10 minutes behind: a break a minute later", offset: 600, realMs: minute, type: "break_start", reject: null },
    { name: "10 minutes behind: clock-out a minute later", offset: 600, realMs: minute, type: "clock_out", reject: null },
    { name: "2 hours behind: a break a minute later", offset: 7200, realMs: minute, type: "break_start", reject: null },
    { name: "2 hours behind: clock-out a minute later", offset: 7200, realMs: minute, type: "clock_out", reject: null },
    { name: "10 minutes ahead: clock-out a minute later", offset: -600, realMs: minute, type: "clock_out", reject: null },
    { name: "10 minutes ahead: a punch before the session began", offset: -600, realMs: -5 * minute, type: "clock_out", reject: "out_of_order" },
    { name: "2 hours behind: a punch before the session began", offset: 7200, realMs: -5 * minute, type: "break_start", reject: "out_of_order" },
    { name: "offset unknown: a minute later", offset: null, realMs: minute, type: "clock_out", reject: null },
    { name: "offset unknown: before the session began", offset: null, realMs: -minute, type: "clock_out", reject: "out_of_order" },
  ];

  it.each(cases)("$name", ({ offset, realMs, type, reject }) => {
    const snapshot: ClockSnapshot = snapshotFromStatus(status("in", serverSince, offset));
    const verdict = validatePunch(snapshot, { type, at: stamped(offset, realMs), projectId: null }, zone);
    expect(verdict.reject).toBe(reject);
  });

  it.each([
    { offset: null, since: serverSince },
    { offset: 300, since: serverSince },
    { offset: -300, since: serverSince },
    { offset: 600, since: t("07:50") },
    { offset: -7200, since: t("10:00") },
  ])("offset $offset puts since at $since", ({ offset, since }) => {
    expect(snapshotFromStatus(status("in", serverSince, offset)).since).toBe(since);
  });

  it("leaves a since of null alone", () => {
    expect(snapshotFromStatus(status("out", null, 7200)).since).toBeNull();
  });
});
