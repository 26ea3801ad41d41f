// @vitest-environment jsdom
// Answers that arrive after a disconnect belong to no connection any more: they must leave
// the disconnected state and the store as the disconnect left them.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, ApiError, NetworkError } from "../server/api";
import { connectWithKey, disconnect } from "./connection";
import { localDate } from "../clock/day-math";
import { submitPunch, syncQueue } from "../punches/punch";
import { addPunch } from "../punches/ledger";
import type { Punch, PunchResult, Status } from "../server/records";
import { getState, updateState } from "../app-state/app-state";
import { loadProjects, refreshStatus } from "../punches/server-status";
import { pastPunches, stored, waitFor } from "../testing/fixtures";
import { resetEngineForTests } from "../testing/engine-reset";

const baseUrl = "http://127.0.0.1:9";
const apiKey = "hv_stale_answer_test";

function serverStatus(): Status {
  const now = new Date();
  return {
    employee: { id: "44444444-4444-4444-8444-444444444444", firstName: "Erika", lastName: "Muster" },
    organization: { id: "org", name: "Firma", timezone: "Europe/Berlin" },
    state: "in",
    since: new Date(now.getTime() - 3_600_000).toISOString(),
    projectId: null,
    today: { date: localDate(now), workedMinutes: 60, breakMinutes: 0, targetMinutes: 480, balanceMinutes: -420, flags: [] },
    serverTime: now.toISOString(),
    clockOffsetSeconds: 400,
    openBreakMinutes: 0,
  };
}

function refusal(clientId: string): PunchResult {
  return { clientId, punchId: null, applied: false, duplicate: false, rejectReason: "month_locked", correctedAt: null };
}

const project = { id: "55555555-5555-4555-8555-555555555555", name: "Projekt", code: null };

type HeldMethod = "status" | "punch" | "sync" | "projects";
type Settle = (queued: Punch) => { value: unknown } | { failure: unknown };

interface Case {
  name: string;
  held: HeldMethod;
  connected: boolean;
  queued: boolean;
  start: () => Promise<unknown>;
  settle: Settle;
}

const answered: Settle = () => ({ value: serverStatus() });
const cases: Case[] = [
  { name: "status refresh answered", held: "status", connected: true, queued: false, start: () => refreshStatus(), settle: answered },
  { name: "status refresh refused (401)", held: "status", connected: true, queued: false, start: () => refreshStatus(), settle: () => ({ failure: new ApiError(401, "unauthorized", "nein") }) },
  { name: "status refresh failed (500)", held: "status", connected: true, queued: false, start: () => refreshStatus(), settle: () => ({ failure: new ApiError(500, null, "HTTP 500") }) },
  { name: "project list answered", held: "projects", connected: true, queued: false, start: () => loadProjects(), settle: () => ({ value: { projects: [project] } }) },
  { name: "status check before a punch answered", held: "status", connected: true, queued: false, start: () => submitPunch("clock_out"), settle: answered },
  { name: "status check before a punch without answer", held: "status", connected: true, queued: false, start: () => submitPunch("clock_in"), settle: () => ({ failure: new NetworkError("Zeitüberschreitung") }) },
  { name: "punch post answered with a refusal", held: "punch", connected: true, queued: false, start: () => submitPunch("clock_out"), settle: () => ({ value: { result: refusal("66666666-6666-4666-8666-666666666666"), status: serverStatus() } }) },
  { name: "punch post without answer", held: "punch", connected: true, queued: false, start: () => submitPunch("clock_out"), settle: () => ({ failure: new NetworkError("Server nicht erreichbar") }) },
  { name: "punch post answered 503", held: "punch", connected: true, queued: false, start: () => submitPunch("clock_out"), settle: () => ({ failure: new ApiError(503, null, "HTTP 503") }) },
  { name: "punch post answered 400", held: "punch", connected: true, queued: false, start: () => submitPunch("clock_out"), settle: () => ({ failure: new ApiError(400, "validation", "kaputt") }) },
  { name: "sync batch answered with a refusal", held: "sync", connected: true, queued: true, start: () => syncQueue(), settle: (q) => ({ value: { results: [refusal(q.clientId)], status: serverStatus() } }) },
  { name: "sync batch refused (401)", held: "sync", connected: true, queued: true, start: () => syncQueue(), settle: () => ({ failure: new ApiError(401, null, "HTTP 401") }) },
  { name: "status read after the upload answered", held: "status", connected: true, queued: false, start: () => syncQueue(), settle: answered },
  { name: "connect by key while its projects load", held: "projects", connected: false, queued: false, start: () => connectWithKey(baseUrl, apiKey), settle: () => ({ value: { projects: [project] } }) },
];

beforeEach(() => {
  localStorage.clear();
  resetEngineForTests();
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("an answer that arrives after a disconnect", () => {
  it.each(cases)("$name: changes neither state nor store", async ({ held, connected, queued, start, settle }) => {
    let release: (outcome: { value: unknown } | { failure: unknown }) => void = () => undefined;
    const gate = new Promise<{ value: unknown } | { failure: unknown }>((resolve) => {
      release = resolve;
    });
    const heldCall = async () => {
      const outcome = await gate;
      if ("failure" in outcome) throw outcome.failure;
      return outcome.value;
    };
    const immediate: Record<HeldMethod, () => Promise<unknown>> = {
      status: async () => serverStatus(),
      punch: async () => ({ result: refusal("77777777-7777-4777-8777-777777777777"), status: serverStatus() }),
      sync: async () => ({ results: [], status: serverStatus() }),
      projects: async () => ({ projects: [project] }),
    };
    const spies = (Object.keys(immediate) as HeldMethod[]).map((method) =>
      vi.spyOn(api, method).mockImplementation((() => (method === held ? heldCall() : immediate[method]())) as never),
    );
    const heldSpy = spies[(Object.keys(immediate) as HeldMethod[]).indexOf(held)];

    if (connected) updateState({ baseUrl, apiKey, connected: true, online: true, booted: true });
    const [waiting] = pastPunches(1, ["clock_in"]);
    if (queued) await addPunch(waiting);

    const run = start().catch(() => undefined);
    await waitFor(() => heldSpy.mock.calls.length > 0, "the held server call");
    await disconnect();
    release(settle(waiting));
    await run;
    // The writes that go with an applied status are not awaited by anyone.
    await new Promise((resolve) => setTimeout(resolve, 30));

    expect(getState()).toMatchObject({
      apiKey: null,
      employee: null,
      organization: null,
      projects: [],
      clock: null,
      queue: [],
      rejected: [],
      connected: true,
      error: null,
      clockOffsetSeconds: null,
      lastSyncAt: null,
      busy: false,
    });
    for (const key of ["employee", "organization", "clock"]) expect(stored(key), key).toBeNull();
    for (const key of ["projects", "queue", "rejected"]) expect(stored(key), key).toEqual([]);
    expect(console.info).not.toHaveBeenCalled();
  });
});
