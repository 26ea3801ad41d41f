// @vitest-environment jsdom
// The ledger's rules as a table of interleavings: a server in the test's hands answers each
// request with the status of the moment it arrived, holds answers and gives them late, and
// fails as a hostile server does. Each row is a fault seen against the real program; the
// engine runs over the browser's storage.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, ApiError, NetworkError } from "../server/api";
import type { ConnectResponse, Employee, Punch, PunchType } from "../server/records";
import { submitPunch, syncQueue } from "./punch";
import { refreshStatus } from "./server-status";
import { dispatchTrayAction } from "../boot/tray-action";
import { answerReplaceQuestion, connectWithLink, disconnect } from "../connection/connection";
import { addDays, localDate } from "../clock/day-math";
import { getState, updateState } from "../app-state/app-state";
import { openBrowserStore, type StoreBackend } from "../storage/store-backend";
import { resetEngineForTests } from "../testing/engine-reset";
import { erika, FakeServer, organization } from "../testing/fake-server";
import { pastPunches, stored, waitFor } from "../testing/fixtures";
import { queueWaiting } from "../testing/ledger-harness";

const serverA = "http://127.0.0.1:9";
const serverB = "http://127.0.0.1:10";
const max: Employee = { id: "88888888-8888-4888-8888-888888888888", firstName: "Max", lastName: "Muster" };

let server: FakeServer;
let info: ReturnType<typeof vi.spyOn>;
const notifications = () => info.mock.calls.map((c: unknown[]) => c[0]);
const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

// The browser's storage, whose writes can be made to fail or to take a while.
const storeControl = { failQueue: null as Error | null, delayMs: 0 };
async function controlledStore(): Promise<StoreBackend> {
  const inner = await openBrowserStore();
  return {
    ...inner,
    set: async (key, value) => {
      if (storeControl.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, storeControl.delayMs));
      if (key === "queue" && storeControl.failQueue !== null) throw storeControl.failQueue;
      await inner.set(key, value);
    },
  };
}

beforeEach(async () => {
  localStorage.clear();
  storeControl.failQueue = null;
  storeControl.delayMs = 0;
  resetEngineForTests(await controlledStore());
  server = new FakeServer().install();
  updateState({ baseUrl: serverA, apiKey: "hv_first", employee: erika, organization, connected: true, online: true, booted: true });
  info = vi.spyOn(console, "info").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

function punchAt(type: PunchType, at: Date): Punch {
  return { clientId: crypto.randomUUID(), type, at: at.toISOString(), projectId: null };
}

describe("1: a status read that left before a punch and is answered after the punch's own answer", () => {
  it.each([
    ["a plain status read (window focus, the 15-minute refresh)", () => refreshStatus()],
    ["an upload's closing read (the minute's timer)", () => syncQueue()],
  ])("does not take the punch back: %s", async (_name, read) => {
    expect(await refreshStatus()).toBe(true);
    server.holdNext = ["status"];
    const late = read();
    await waitFor(() => server.held.length === 1, "the held status read");
    await submitPunch("clock_in");
    expect(getState().clock?.status).toBe("in");
    expect(server.state()).toBe("in");

    server.held[0].release();
    await late;
    await settle();
    expect(getState().clock?.status).toBe("in");
    expect(getState().clock?.since).toBe(server.punches[0].at);
    expect(getState().queue).toEqual([]);
  });
});

describe("3, 16: each reply kind on a post and on an upload, decided by one rule", () => {
  const record = (status: number, code: string, reason?: string) =>
    new ApiError(status, code as never, "Kaputt.", reason ?? null);
  type Kind = { name: string; failure: unknown; verdict: "refused" | "waits"; error?: RegExp };
  const kinds: Kind[] = [
    { name: "400 validation record", failure: record(400, "validation"), verdict: "refused" },
    { name: "403 record", failure: record(403, "forbidden"), verdict: "refused" },
    { name: "404 record naming a reason (employee not found)", failure: record(404, "not_found", "employee_not_found"), verdict: "refused" },
    { name: "400 record naming month_locked", failure: record(400, "validation", "month_locked"), verdict: "refused" },
    { name: "404 record without a reason (an unknown endpoint)", failure: record(404, "not_found"), verdict: "waits", error: /Endpunkt/ },
    { name: "404 without a record", failure: new ApiError(404, null, "HTTP 404"), verdict: "waits", error: /HTTP 404/ },
    { name: "400 without a record", failure: new ApiError(400, null, "HTTP 400"), verdict: "waits", error: /HTTP 400/ },
    { name: "200 that is no record", failure: new ApiError(200, null, "Antwort entspricht nicht dem API-Vertrag."), verdict: "waits" },
    { name: "401", failure: record(401, "unauthorized"), verdict: "waits" },
    { name: "408", failure: new ApiError(408, null, "HTTP 408"), verdict: "waits" },
    { name: "429", failure: record(429, "rate_limited"), verdict: "waits" },
    { name: "503", failure: new ApiError(503, null, "HTTP 503"), verdict: "waits" },
    { name: "no answer", failure: new NetworkError("Zeitüberschreitung"), verdict: "waits" },
  ];

  it.each(kinds)("a post answered with $name", async ({ failure, verdict, error }) => {
    expect(await refreshStatus()).toBe(true);
    server.failNext.punch = failure;
    await submitPunch("clock_in");
    const [posted] = server.requests("punch").map((r) => r.body as Punch);
    if (verdict === "refused") {
      expect(getState().queue).toEqual([]);
      expect(getState().rejected.map((r) => r.clientId)).toEqual([posted.clientId]);
      expect(getState().error).toMatch(/^Stempelung abgelehnt: /);
      expect(notifications()).toHaveLength(1);
      // The clock no longer shows the refused punch.
      expect(getState().clock?.status).toBe("out");
      expect(server.punches).toEqual([]);
      return;
    }
    expect(getState().queue).toEqual([posted]);
    expect(getState().rejected).toEqual([]);
    expect(getState().clock?.status).toBe("in");
    if (error) expect(getState().error).toMatch(error);
    if (error) expect(getState().error).toMatch(/Die Buchung wartet/);
    // The next upload puts it on the server, once.
    updateState({ connected: true, online: true });
    await syncQueue();
    expect(server.punches.map((p) => p.clientId)).toEqual([posted.clientId]);
    expect(getState().queue).toEqual([]);
  });

  it.each(kinds)("an upload answered with $name for one of its punches", async ({ failure, verdict }) => {
    const [first, second] = pastPunches(2, ["clock_in", "clock_out"]);
    await queueWaiting([first, second]);
    server.failFor.set(first.clientId, failure);
    await syncQueue();
    if (verdict === "refused") {
      // The refusal lands on its punch, and holds no punch behind it.
      expect(getState().rejected.map((r) => r.clientId)).toEqual([first.clientId]);
      expect(notifications()).toHaveLength(1);
      expect(getState().queue).toEqual([]);
      expect(server.punches.map((p) => p.clientId)).toEqual([second.clientId]);
      return;
    }
    expect(getState().queue).toEqual([first, second]);
    expect(getState().rejected).toEqual([]);
    server.failFor.clear();
    updateState({ connected: true, online: true });
    await syncQueue();
    expect(server.punches.map((p) => p.clientId)).toEqual([first.clientId, second.clientId]);
  });
});

describe("4: a relink to the same server and employee while a post is open", () => {
  it.each([
    ["the post's result refuses it (month_locked)", "result"],
    ["the post is answered 400 with an error record", "record"],
  ] as const)("%s: the refusal is recorded and shown", async (_name, how) => {
    expect(await refreshStatus()).toBe(true);
    if (how === "result") server.refuseAll = "month_locked";
    else server.failNext.punch = new ApiError(400, "validation", "Der Monat ist gesperrt.", "month_locked");
    server.holdNext = ["punch"];
    const punch = submitPunch("clock_in");
    await waitFor(() => server.held.length === 1, "the held post");
    const posted = server.held[0].body as Punch;
    const answer: ConnectResponse = { apiKey: "hv_second", baseUrl: serverA, employee: erika, organization };
    vi.spyOn(api, "connect").mockResolvedValue(answer);
    await connectWithLink({ token: "t", url: serverA });
    expect(getState()).toMatchObject({ baseUrl: serverA, apiKey: "hv_second", replaceQuestion: null });
    expect(getState().queue).toEqual([posted]);

    server.held[0].release();
    await punch;
    await settle();
    expect(getState().rejected.map((r) => [r.clientId, r.reason])).toEqual([[posted.clientId, "month_locked"]]);
    expect(getState().error).toBe("Stempelung abgelehnt: Der Monat ist gesperrt \u2013 die Buchung wurde gespeichert, aber nicht angewendet.");
    expect(notifications()).toHaveLength(1);
    expect(getState().queue).toEqual([]);
    expect(getState().clock?.status).toBe("out");
  });
});

describe("5: from 'Verbinden' on a replace question until the new connection is stored", () => {
  it("no punch starts, and none of the old connection goes to the new server", async () => {
    expect(await refreshStatus()).toBe(true);
    const answer: ConnectResponse = { apiKey: "hv_other", baseUrl: serverB, employee: max, organization };
    vi.spyOn(api, "connect").mockResolvedValue(answer);
    // The keyring and the file take their time, as on a real desktop.
    storeControl.delayMs = 15;
    const connecting = connectWithLink({ token: "t", url: serverB });
    await waitFor(() => getState().replaceQuestion !== null, "the question");
    const before = server.seen.length;
    answerReplaceQuestion(true);
    dispatchTrayAction("clock_in");
    await connecting;
    storeControl.delayMs = 0;
    await settle();
    await syncQueue();
    await settle();
    expect(getState()).toMatchObject({ baseUrl: serverB, apiKey: "hv_other" });
    const since = server.seen.slice(before);
    expect(since.filter((r) => r.method === "punch")).toEqual([]);
    expect(since.filter((r) => r.method === "sync").flatMap((r) => r.body as Punch[])).toEqual([]);
    expect(since.filter((r) => r.connection.apiKey === "hv_first")).toEqual([]);
    expect(getState().queue).toEqual([]);
    expect(server.punches).toEqual([]);
  });
});

describe("5: a kept menu choice", () => {
  it("never outlives its connection identity", async () => {
    expect(await refreshStatus()).toBe(true);
    server.holdNext = ["punch"];
    dispatchTrayAction("clock_in");
    await waitFor(() => server.held.length === 1, "the held post");
    dispatchTrayAction("break_start");
    // A new link to the same server and employee: a new identity, the queue carried over.
    vi.spyOn(api, "connect").mockResolvedValue({ apiKey: "hv_second", baseUrl: serverA, employee: erika, organization });
    await connectWithLink({ token: "t", url: serverA });
    server.held[0].release();
    await waitFor(() => !getState().busy, "the punch's end");
    await settle();
    expect(server.requests("punch").map((r) => (r.body as Punch).type)).toEqual(["clock_in"]);
    expect(getState().clock?.status).toBe("in");
  });
});

describe("6: waiting punches of an earlier day replayed on today's status", () => {
  it("never put yesterday's figures in place of today's summary", async () => {
    const yesterday = new Date(Date.now() - 86_400_000);
    const eight = new Date(`${localDate(yesterday)}T06:00:00.000Z`);
    const nine = new Date(eight.getTime() + 3_600_000);
    updateState({ online: false });
    await queueWaiting([punchAt("clock_in", eight), punchAt("clock_out", nine)]);
    expect(await refreshStatus()).toBe(true);
    const today = getState().clock?.today;
    expect(today?.date).toBe(localDate(new Date()));
    expect(today).toMatchObject({ workedMinutes: 0, targetMinutes: 480 });
    expect(addDays(localDate(new Date()), -1)).toBe(localDate(yesterday));
  });
});

describe("7: more than one upload batch waiting", () => {
  it("every status is taken: its day summary and its refusals", async () => {
    expect(await refreshStatus()).toBe(true);
    await queueWaiting(pastPunches(201, ["clock_in", "clock_out"]));
    server.statusPatch = { today: { date: localDate(new Date()), workedMinutes: 17, breakMinutes: 0, targetMinutes: 123, balanceMinutes: -106, flags: [] } };
    expect(await refreshStatus()).toBe(true);
    expect(getState().clock?.today).toMatchObject({ workedMinutes: 17, targetMinutes: 123 });
    expect(getState().clock?.status).toBe("in");
  });
});

describe("9: a failed queue write during an upload", () => {
  it("is told as such, the batch's status is taken, and a later good write clears it", async () => {
    const [waiting] = pastPunches(1, ["clock_in"]);
    await queueWaiting([waiting]);
    storeControl.failQueue = new Error("No space left on device");
    await syncQueue();
    expect(getState().error).toBe("Speichern fehlgeschlagen: No space left on device");
    expect(getState().queue).toEqual([]);
    expect(getState().clock?.status).toBe("in");
    expect(getState().clock?.serverSyncedAt).not.toBeNull();
    storeControl.failQueue = null;
    await submitPunch("break_start");
    expect(getState().error).toBeNull();
    expect(stored("queue")).toEqual([]);
  });
});

describe("a status-menu choice the device refuses while the window is hidden", () => {
  it.each([
    ["hidden", 1],
    ["visible", 0],
  ] as const)("the window %s: the refusal is shown, and notified only while hidden", async (visibility, count) => {
    expect(await refreshStatus()).toBe(true);
    vi.spyOn(document, "visibilityState", "get").mockReturnValue(visibility);
    dispatchTrayAction("clock_out");
    await waitFor(() => getState().error !== null, "the refusal");
    await settle();
    expect(getState().error).toBe("Du bist nicht eingestempelt.");
    expect(notifications()).toEqual(count === 1 ? ["[Benachrichtigung] Stempelung abgelehnt: Ausstempeln: Du bist nicht eingestempelt."] : []);
  });
});

describe("a disconnect while an answer is open", () => {
  it("leaves nothing of the answer behind", async () => {
    expect(await refreshStatus()).toBe(true);
    server.holdNext = ["status"];
    const late = refreshStatus();
    await waitFor(() => server.held.length === 1, "the held read");
    await disconnect();
    server.held[0].release();
    await late;
    await settle();
    expect(getState()).toMatchObject({ clock: null, employee: null, apiKey: null, queue: [] });
  });
});

describe("a post's answer", () => {
  it("is the verdict on the punch posted, whichever clientId its result names", async () => {
    expect(await refreshStatus()).toBe(true);
    const status = server.status();
    vi.spyOn(api, "punch").mockResolvedValueOnce({
      result: { clientId: crypto.randomUUID(), punchId: null, applied: false, duplicate: false, rejectReason: "month_locked", correctedAt: null },
      status,
    });
    await submitPunch("clock_in");
    expect(getState().queue).toEqual([]);
    expect(getState().rejected).toHaveLength(1);
    expect(notifications()).toHaveLength(1);
    expect(getState().clock?.status).toBe("out");
  });
});
