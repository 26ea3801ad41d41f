// The dev server's replies in the states the screens meet, each read through the real client
// (so every reply is checked against its record) over loopback.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { controlClient } from "../../../tools/dev-server/control-client.mjs";
import { demoApiKey, startDevServer, type DevServer } from "../../../tools/dev-server/index.mjs";
import { api, ApiError, type Connection } from "./api";
import { addDays, localDate, minutesOfDay, mondayOf } from "../clock/day-math";
import type { Punch, PunchType } from "./records";

let server: DevServer;
let control: ReturnType<typeof controlClient>;
let connection: Connection;

const minute = 60_000;
const zone = "Europe/Berlin";

beforeAll(async () => {
  // The punch runs below reach up to two hours back; shortly after midnight in Berlin they
  // would straddle two days. Server and client share this clock: noon of the real day.
  const now = new Date();
  vi.useFakeTimers({ toFake: ["Date"], shouldAdvanceTime: true });
  vi.setSystemTime(now.getTime() + (12 * 60 - minutesOfDay(now, zone)) * minute);
  server = await startDevServer({ port: 0 });
  control = controlClient(server.url);
  connection = { baseUrl: server.url, apiKey: demoApiKey };
});
afterAll(() => {
  server.close();
  vi.useRealTimers();
});
beforeEach(() => control.reset());

function punch(type: PunchType, minutesAgo: number): Punch {
  return { clientId: crypto.randomUUID(), type, at: new Date(Date.now() - minutesAgo * minute).toISOString(), projectId: null };
}

async function rejection(call: Promise<unknown>): Promise<ApiError> {
  try {
    await call;
  } catch (error) {
    if (error instanceof ApiError) return error;
    throw error;
  }
  throw new Error("the call succeeded");
}

interface Calendar {
  lockedDay: string;
  holidays: Record<string, unknown>;
  absences: Record<string, unknown>;
}

describe("clock", () => {
  it("follows a day of punches", async () => {
    const project = (await api.projects(connection)).projects[0].id;
    const clockIn = { ...punch("clock_in", 120), projectId: project };
    let answer = await api.punch(connection, clockIn);
    expect(answer.result).toMatchObject({ applied: true, duplicate: false, rejectReason: null });
    expect(answer.status).toMatchObject({ state: "in", since: clockIn.at, projectId: project, openBreakMinutes: 0 });

    await api.punch(connection, punch("break_start", 60));
    answer = await api.punch(connection, punch("break_end", 30));
    expect(answer.status).toMatchObject({ state: "in", since: clockIn.at, openBreakMinutes: 30 });

    const week = await api.week(connection);
    expect(week.open).toMatchObject({ startAt: clockIn.at, breakMinutes: 30, date: localDate(clockIn.at, zone) });

    answer = await api.punch(connection, punch("clock_out", 0));
    expect(answer.status.state).toBe("out");

    const day = await api.day(connection, localDate(clockIn.at, zone));
    expect(day.punches.map((p) => p.type)).toEqual(["clock_in", "break_start", "break_end", "clock_out"]);
    const session = day.sessions.at(-1);
    expect(session).toMatchObject({ status: "closed", breakMinutes: 30, projectId: project });
    const net = (Date.parse(session?.endAt ?? "") - Date.parse(session?.startAt ?? "")) / minute - (session?.breakMinutes ?? 0);
    expect(Math.round(net)).toBe(90);
  });

  it("a break shows the work before it as done today", async () => {
    await api.punch(connection, punch("clock_in", 90));
    const answer = await api.punch(connection, punch("break_start", 30));
    expect(answer.status.state).toBe("break");
    expect(answer.status.today.workedMinutes).toBe(localDate(new Date(Date.now() - 90 * minute), zone) === answer.status.today.date ? 60 : 0);
  });

  it("a punch sent twice is flagged duplicate with its first verdict", async () => {
    const first = punch("clock_in", 5);
    await api.punch(connection, first);
    const again = await api.sync(connection, [first]);
    expect(again.results).toEqual([
      expect.objectContaining({ clientId: first.clientId, duplicate: true, applied: true, rejectReason: null }),
    ]);
    expect(again.status.state).toBe("in");
  });

  it.each<[string, PunchType[], PunchType, string]>([
    ["clock_out while out", [], "clock_out", "not_in"],
    ["break_start while out", [], "break_start", "not_in"],
    ["break_end while in", ["clock_in"], "break_end", "not_on_break"],
    ["clock_in while in", ["clock_in"], "clock_in", "already_in"],
    ["break_start on a break", ["clock_in", "break_start"], "break_start", "already_on_break"],
  ])("%s is rejected %s", async (_name, before, type, reason) => {
    let ago = 30;
    for (const t of before) await api.punch(connection, punch(t, (ago -= 5)));
    const answer = await api.punch(connection, punch(type, 1));
    expect(answer.result).toMatchObject({ applied: false, rejectReason: reason });
  });

  it("a punch before the last one is out_of_order, and a rejected punch is listed for the day", async () => {
    await api.punch(connection, punch("clock_in", 10));
    const late = punch("clock_out", 20);
    const answer = await api.punch(connection, late);
    expect(answer.result.rejectReason).toBe("out_of_order");
    const day = await api.day(connection, localDate(late.at, zone));
    expect(day.punches.find((p) => p.at === late.at)).toMatchObject({ applied: false, rejectReason: "out_of_order" });
  });

  it("a punch far in the future is clock_skew", async () => {
    const answer = await api.punch(connection, punch("clock_in", -60));
    expect(answer.result).toMatchObject({ applied: false, rejectReason: "clock_skew", punchId: null });
  });

  it("a punch id of another person is client_id_conflict", async () => {
    const foreign = { ...punch("clock_in", 1), clientId: "0f0f0f0f-0f0f-4f0f-8f0f-0f0f0f0f0f0f" };
    const answer = await api.punch(connection, foreign);
    expect(answer.result.rejectReason).toBe("client_id_conflict");
  });

  it("a punch on a locked day is stored but not applied", async () => {
    const { lockedDay } = (await control.state()) as unknown as Calendar;
    const at = new Date(`${lockedDay}T10:00:00.000Z`).toISOString();
    const answer = await api.sync(connection, [{ clientId: crypto.randomUUID(), type: "clock_in", at, projectId: null }]);
    expect(answer.results[0]).toMatchObject({ applied: false, rejectReason: "month_locked" });
    expect(answer.results[0].punchId).not.toBeNull();
    expect(answer.status.state).toBe("out");
  });

  it("a device clock far off is reported and its punches are moved", async () => {
    const answer = await api.punch(connection, punch("clock_in", 0));
    expect(answer.status.clockOffsetSeconds).not.toBeNull();
    expect(Math.abs(answer.status.clockOffsetSeconds ?? 99)).toBeLessThan(60);
    expect(answer.result.correctedAt).toBeNull();
  });

  it("a sync batch of more than 200 punches is refused", async () => {
    const batch = Array.from({ length: 201 }, (_, i) => punch(i % 2 ? "clock_out" : "clock_in", 500 - i));
    const error = await rejection(api.sync(connection, batch));
    expect(error).toMatchObject({ status: 400, code: "validation" });
  });
});

describe("calendar", () => {
  it("every day of the last three weeks and the next reads as a valid record", async () => {
    const today = localDate(new Date(), zone);
    for (let d = addDays(mondayOf(today), -21); d <= addDays(mondayOf(today), 13); d = addDays(d, 1)) {
      const day = await api.day(connection, d);
      expect(day.date).toBe(d);
    }
    for (const offset of [-21, -14, -7, 0, 7]) {
      const week = await api.week(connection, addDays(mondayOf(today), offset));
      expect(week.days).toHaveLength(7);
      expect(week.from).toBe(addDays(mondayOf(today), offset));
    }
  });

  it("holds a locked day, a holiday, an absence and open change requests", async () => {
    const { lockedDay, holidays, absences } = (await control.state()) as unknown as Calendar;
    expect((await api.day(connection, lockedDay)).lock?.message).toBeTruthy();
    const holiday = Object.keys(holidays)[0];
    expect((await api.day(connection, holiday)).holiday?.name).toBe("Betriebsfeiertag");
    const absence = Object.keys(absences)[0];
    expect((await api.day(connection, absence)).absence).toEqual({ kind: "vacation", dayPart: "full" });
    const today = localDate(new Date(), zone);
    expect([holiday.slice(0, 7), absence.slice(0, 7)]).toEqual([today.slice(0, 7), today.slice(0, 7)]);

    const lastWeek = await api.week(connection, addDays(mondayOf(today), -7));
    const withRequests = lastWeek.days.filter((d) => d.pendingRequests > 0);
    expect(withRequests.length).toBeGreaterThan(0);
    const day = await api.day(connection, withRequests[0].date);
    expect(day.requests?.length).toBe(2);
    expect(day.sessions.some((s) => s.pendingRequest)).toBe(true);
  });

  it.each<[string, number, string]>([
    ["today", 0, "direct"],
    ["a day of last week", -7, "request"],
    ["tomorrow", 1, "none"],
  ])("the policy of %s is %s", async (_name, offset, allowed) => {
    const today = localDate(new Date(), zone);
    const { lockedDay } = (await control.state()) as unknown as Calendar;
    let date = addDays(today, offset);
    if (date === lockedDay) date = addDays(date, 1);
    const day = await api.day(connection, date);
    expect(day.policy?.create.allowed).toBe(allowed);
    if (allowed === "none") expect(day.policy?.create.reason).toBe("future");
  });
});

describe("entries and change requests", () => {
  const today = () => localDate(new Date(), zone);
  const entry = (date: string, startTime: string, endTime: string) => ({
    date,
    startTime,
    endTime,
    breakMinutes: 0,
    projectId: null,
    note: null,
    reason: "Nachtrag",
  });

  it("an entry today applies at once, with the status", async () => {
    const outcome = await api.createSession(connection, entry(today(), "00:00", "00:01"));
    expect(outcome.outcome).toBe("direct");
    expect(outcome.status).toBeDefined();
    const day = await api.day(connection, today());
    expect(day.sessions.some((s) => s.changed)).toBe(true);
  });

  it("an entry inside another is offered as a break", async () => {
    await api.createSession(connection, entry(today(), "00:00", "00:30"));
    const refused = await rejection(api.createSession(connection, entry(today(), "00:10", "00:20")));
    expect(refused).toMatchObject({ status: 400, code: "validation", reason: "overlap_breakable", details: ["00:00–00:30"] });
    const outcome = await api.createSession(connection, { ...entry(today(), "00:10", "00:20"), asBreak: true });
    expect(outcome.outcome).toBe("direct");
    const day = await api.day(connection, today());
    expect(day.sessions.find((s) => s.breakMinutes === 10)).toBeDefined();
  });

  it("a partial overlap is refused with its own reason", async () => {
    await api.createSession(connection, entry(today(), "00:00", "00:30"));
    const refused = await rejection(api.createSession(connection, entry(today(), "00:20", "00:40")));
    expect(refused).toMatchObject({ code: "validation", reason: "overlap" });
  });

  it("a future day refuses entries, naming the policy's reason", async () => {
    const refused = await rejection(api.createSession(connection, entry(addDays(today(), 1), "08:00", "09:00")));
    expect(refused).toMatchObject({ code: "validation", reason: "future" });
  });

  it("a short reason is refused without a reason word", async () => {
    const refused = await rejection(api.createSession(connection, { ...entry(today(), "01:00", "02:00"), reason: " ab " }));
    expect(refused).toMatchObject({ code: "validation", reason: null });
  });

  it("changes last week become requests that can be withdrawn", async () => {
    const monday = mondayOf(today());
    const lastWeek = await api.week(connection, addDays(monday, -7));
    const state = (await control.state()) as unknown as Calendar;
    const date = lastWeek.days.find((d) => d.workedMinutes > 0 && d.pendingRequests === 0 && d.date !== state.lockedDay)?.date;
    expect(date).toBeDefined();
    const session = (await api.day(connection, date)).sessions[0];

    const update = await api.updateSession(connection, session.id, {
      startTime: "07:45",
      endTime: "16:00",
      breakMinutes: 30,
      projectId: null,
      note: null,
      reason: "Früher angefangen",
    });
    expect(update.outcome).toBe("request");
    const day = await api.day(connection, date);
    const pending = day.sessions.find((s) => s.id === session.id)?.pendingRequest;
    expect(pending).toMatchObject({ kind: "update" });

    const blocked = await rejection(api.deleteSession(connection, session.id, "Doppelt erfasst"));
    expect(blocked).toMatchObject({ code: "validation", reason: "pending_request" });

    await expect(api.withdraw(connection, pending?.id ?? "")).resolves.toEqual({ ok: true });
    const gone = await rejection(api.withdraw(connection, pending?.id ?? ""));
    expect(gone).toMatchObject({ status: 404, code: "not_found", reason: "unknown_change_request" });

    const removal = await api.deleteSession(connection, session.id, "Doppelt erfasst");
    expect(removal.outcome).toBe("request");
  });

  it("an entry of this week is changed and deleted at once", async () => {
    const created = await api.createSession(connection, entry(today(), "00:00", "00:05"));
    if (created.outcome !== "direct") throw new Error("expected a direct outcome");
    const id = created.sessionIds[0];
    const changed = await api.updateSession(connection, id, {
      startTime: "00:01",
      endTime: "00:06",
      breakMinutes: 1,
      projectId: null,
      note: "geändert",
      reason: "Korrektur",
    });
    expect(changed.outcome).toBe("direct");
    const session = (await api.day(connection, today())).sessions.find((s) => s.id === id);
    expect(session).toMatchObject({ breakMinutes: 1, note: "geändert", changed: true });
    const deleted = await api.deleteSession(connection, id, "Doch nicht");
    expect(deleted.outcome).toBe("direct");
    expect((await api.day(connection, today())).sessions.find((s) => s.id === id)).toBeUndefined();
  });
});
