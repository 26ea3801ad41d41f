// @vitest-environment jsdom
// The punch engine against the dev server on loopback, in a plain browser page.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { api, ApiError, NetworkError } from "../server/api";
import { submitPunch, syncQueue } from "./punch";
import { addPunch } from "./ledger";
import type { Punch, PunchResponse } from "../server/records";
import { refreshStatus } from "./server-status";
import { getState, subscribe, updateState, type AppState } from "../app-state/app-state";
import { validatePunch, type ClockSnapshot } from "../clock/snapshot";
import {
  freshPage,
  pastPunches,
  requestLines,
  serverPunchIds,
  serverStatus,
  startServer,
  stored,
  syncBodies,
  waitFor,
  waitingAsStored,
  type ServerFixture,
} from "../testing/fixtures";

let fx: ServerFixture;
let info: ReturnType<typeof vi.spyOn>;

beforeAll(async () => {
  fx = await startServer();
});
afterAll(async () => {
  await fx.server.close();
});
beforeEach(async () => {
  await freshPage(fx);
  info = vi.spyOn(console, "info").mockImplementation(() => undefined);
});
afterEach(() => {
  info.mockRestore();
  vi.restoreAllMocks();
});

const foreignClientId = "0f0f0f0f-0f0f-4f0f-8f0f-0f0f0f0f0f0f";
const notifications = () => info.mock.calls.map((c: unknown[]) => c[0]);
const withoutSync = (c: ClockSnapshot | null) => (c === null ? null : { ...c, serverSyncedAt: null });

async function settle(): Promise<void> {
  // Lets anything the punch started without waiting reach the server.
  await new Promise((resolve) => setTimeout(resolve, 150));
}

/** Snapshot after the server's status, with the server clocked in when `clockedIn`. */
async function startFrom(clockedIn: boolean): Promise<void> {
  if (clockedIn) {
    await submitPunch("clock_in", null);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  expect(await refreshStatus()).toBe(true);
  await fx.control.clearRequests();
  updateState({ error: "vorher" });
}

type Expect = {
  error: string | null;
  snapshot: "unchanged" | "local" | "server" | "any";
  queue: "unchanged" | "added";
  requests: string[];
  afterwards?: (before: AppState) => void | Promise<void>;
};

type Row = {
  name: string;
  setup?: () => Promise<void>;
  type?: "clock_in" | "clock_out";
  expect: Expect;
};

const rows: Row[] = [
  {
    name: "not connected",
    setup: async () => updateState({ apiKey: null }),
    expect: { error: "vorher", snapshot: "unchanged", queue: "unchanged", requests: [] },
  },
  {
    name: "status check 401",
    setup: () => fx.control.fault({ kind: "respond", path: "/status", status: 401, times: 1 }).then(() => undefined),
    expect: {
      error: null,
      snapshot: "unchanged",
      queue: "unchanged",
      requests: ["GET /status"],
      afterwards: () => expect(getState().connected).toBe(false),
    },
  },
  {
    name: "rejected on the device",
    type: "clock_out",
    expect: { error: "Du bist nicht eingestempelt.", snapshot: "unchanged", queue: "unchanged", requests: ["GET /status"] },
  },
  {
    name: "offline",
    setup: async () => {
      updateState({ online: false });
      await fx.control.fault({ kind: "delay", path: "/sync", delayMs: 300, times: 1 });
    },
    expect: {
      error: null,
      snapshot: "local",
      queue: "added",
      requests: ["POST /sync", "GET /status"],
      afterwards: async () => {
        await waitFor(() => getState().queue.length === 0 && getState().lastSyncAt !== null, "the started sync");
      },
    },
  },
  {
    name: "status check without an answer within 2 s",
    setup: () => fx.control.fault({ kind: "delay", path: "/status", delayMs: 3500, times: 1 }).then(() => undefined),
    expect: {
      error: null,
      snapshot: "local",
      queue: "added",
      requests: ["GET /status", "POST /sync", "GET /status"],
      afterwards: async () => {
        await waitFor(() => getState().queue.length === 0 && getState().lastSyncAt !== null, "the started sync");
        expect(getState().online).toBe(true);
      },
    },
  },
  {
    name: "status check failing otherwise",
    setup: () => fx.control.fault({ kind: "respond", path: "/status", status: 500, times: 1 }).then(() => undefined),
    expect: {
      error: null,
      snapshot: "local",
      queue: "added",
      requests: ["GET /status", "POST /sync", "GET /status"],
      afterwards: async () => {
        await waitFor(() => getState().queue.length === 0 && getState().lastSyncAt !== null, "the started sync");
      },
    },
  },
  {
    name: "posted and applied",
    expect: {
      error: null,
      snapshot: "server",
      queue: "unchanged",
      requests: ["GET /status", "POST /punches"],
      afterwards: async () => {
        expect(getState().clock?.status).toBe("in");
        expect(getState().lastSyncAt).not.toBeNull();
        expect(getState().clock).toEqual(stored("clock"));
        expect((await serverStatus(fx.control)).state).toBe("in");
      },
    },
  },
  {
    name: "posted and rejected by the server",
    setup: async () => {
      vi.spyOn(crypto, "randomUUID").mockReturnValueOnce(foreignClientId);
    },
    expect: {
      error: "Stempelung abgelehnt: Die Buchung ist bereits einer anderen Person zugeordnet.",
      snapshot: "server",
      queue: "unchanged",
      requests: ["GET /status", "POST /punches"],
      afterwards: () => {
        expect(getState().clock?.status).toBe("out");
        expect(getState().rejected).toEqual([
          { clientId: foreignClientId, type: "clock_in", at: expect.any(String), reason: "client_id_conflict" },
        ]);
        expect(stored("rejected")).toEqual(getState().rejected);
        expect(notifications()).toEqual([
          "[Benachrichtigung] Stempelung abgelehnt: Einstempeln: Die Buchung ist bereits einer anderen Person zugeordnet.",
        ]);
      },
    },
  },
  {
    name: "post without answer",
    setup: () => fx.control.fault({ kind: "drop", path: "/punches", times: 1 }).then(() => undefined),
    expect: {
      error: null,
      snapshot: "local",
      queue: "added",
      requests: ["GET /status", "POST /punches"],
      afterwards: () => expect(getState().online).toBe(false),
    },
  },
  {
    name: "post answered 401",
    setup: () => fx.control.fault({ kind: "respond", path: "/punches", status: 401, times: 1 }).then(() => undefined),
    expect: {
      error: null,
      snapshot: "local",
      queue: "added",
      requests: ["GET /status", "POST /punches"],
      afterwards: () => expect(getState().connected).toBe(false),
    },
  },
  {
    name: "post answered 503",
    setup: () => fx.control.fault({ kind: "respond", path: "/punches", status: 503, times: 1 }).then(() => undefined),
    expect: {
      error: null,
      snapshot: "local",
      queue: "added",
      requests: ["GET /status", "POST /punches"],
      afterwards: () => expect(getState().online).toBe(true),
    },
  },
  ...([408, 429] as const).map<Row>((status) => ({
    name: `post answered ${status}`,
    setup: () =>
      fx.control
        .fault({
          kind: "respond",
          path: "/punches",
          status,
          times: 1,
          ...(status === 429 ? { body: { error: { code: "rate_limited", message: "Zu viele Anfragen, bitte später erneut." } } } : {}),
        })
        .then(() => undefined),
    expect: {
      error: null,
      snapshot: "local",
      queue: "added",
      requests: ["GET /status", "POST /punches"],
      afterwards: () => expect(getState().online).toBe(true),
    },
  })),
  {
    name: "post answered 400",
    setup: () =>
      fx.control
        .fault({ kind: "respond", path: "/punches", status: 400, times: 1, body: { error: { code: "validation", message: "Kaputt." } } })
        .then(() => undefined),
    expect: {
      // A refusal of the punch itself: recorded and notified as a result's refusal is.
      error: "Stempelung abgelehnt: Der Server hat die Anfrage abgelehnt: Kaputt.",
      snapshot: "any",
      queue: "unchanged",
      requests: ["GET /status", "POST /punches", "GET /status"],
      afterwards: async () => {
        // The clock is computed without the refused punch at once.
        expect(getState().clock?.status).toBe("out");
        expect(getState().rejected).toEqual([{ clientId: expect.any(String), type: "clock_in", at: expect.any(String), reason: "Kaputt." }]);
        expect(notifications()).toEqual(["[Benachrichtigung] Stempelung abgelehnt: Einstempeln: Der Server hat die Anfrage abgelehnt: Kaputt."]);
      },
    },
  },
  {
    name: "post answered with a body that is not JSON",
    setup: () =>
      fx.control.fault({ kind: "respond", path: "/punches", status: 200, times: 1, body: "<html>" }).then(() => undefined),
    expect: {
      error: "Serverfehler (Antwort ist kein JSON.). Die Buchung wartet und wird erneut gesendet.",
      snapshot: "local",
      // No verdict: the punch waits for the next upload, and no status read takes it back.
      queue: "added",
      requests: ["GET /status", "POST /punches"],
      afterwards: () => expect(getState().clock?.status).toBe("in"),
    },
  },
];

describe("what the user sees after a punch", () => {
  it.each(rows)("$name", async (row) => {
    await startFrom(false);
    await row.setup?.();
    const before = getState();
    const queueBefore = before.queue;
    const clocks: Array<ClockSnapshot | null> = [before.clock];
    const stop = subscribe(() => {
      if (getState().clock !== clocks[clocks.length - 1]) clocks.push(getState().clock);
    });
    await submitPunch(row.type ?? "clock_in");
    stop();
    const after = getState();
    const e = row.expect;
    // The snapshot that the punch's end left: local punches carry the last server time over.
    const previous = clocks.length >= 2 ? clocks[clocks.length - 2] : before.clock;

    expect(after.error).toBe(e.error);
    expect(after.busy).toBe(false);
    if (e.snapshot === "unchanged") expect(withoutSync(after.clock)).toEqual(withoutSync(before.clock));
    if (e.snapshot === "local") {
      expect(after.clock?.status).toBe("in");
      expect(after.clock?.openBreakMinutes).toBe(0);
      expect(after.clock?.serverSyncedAt).toBe(previous?.serverSyncedAt);
    }
    // The status check, the local punch, then the status of the answer.
    if (e.snapshot === "server") expect(clocks).toHaveLength(4);
    if (e.queue === "unchanged") expect(after.queue).toEqual(queueBefore);
    if (e.queue === "added") {
      expect(after.queue).toHaveLength(queueBefore.length + 1);
      expect(after.queue.at(-1)).toMatchObject({ type: "clock_in", at: after.clock?.since, projectId: null });
      expect(stored("queue")).toEqual(after.queue);
    }
    await settle();
    await e.afterwards?.(before);
    expect(await requestLines(fx.control)).toEqual(e.requests);
  });

  it("a punch while one runs returns at once without effect", async () => {
    await startFrom(false);
    await fx.control.fault({ kind: "delay", path: "/punches", delayMs: 300, times: 1 });
    const first = submitPunch("clock_in");
    await waitFor(async () => (await requestLines(fx.control)).includes("POST /punches"), "the first post");
    const before = getState();
    let updates = 0;
    const stop = subscribe(() => updates++);
    await submitPunch("clock_out");
    stop();
    expect(updates).toBe(0);
    expect(getState()).toBe(before);
    await first;
    expect(await serverPunchIds(fx.control)).toHaveLength(1);
  });

  it("punches behind waiting ones go into the queue in order and are sent by the sync it starts", async () => {
    await startFrom(false);
    const [waiting] = pastPunches(1, ["clock_in"]);
    const clock = validatePunch(getState().clock as ClockSnapshot, waiting, "Europe/Berlin").next;
    updateState({ clock });
    await addPunch(waiting);
    await fx.control.fault({ kind: "delay", path: "/sync", delayMs: 200, times: 1 });
    await submitPunch("break_start");
    expect(getState().queue.map((p) => p.type)).toEqual(["clock_in", "break_start"]);
    await waitFor(() => getState().queue.length === 0 && getState().lastSyncAt !== null, "the sync");
    expect(await requestLines(fx.control)).toEqual(["POST /sync", "GET /status"]);
    expect((await syncBodies(fx.control))[0].map((p) => p.type)).toEqual(["clock_in", "break_start"]);
    expect(getState().clock?.status).toBe("break");
  });

  it("takes the default project: the setting for clock_in, the snapshot's for the others", async () => {
    const kp = "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f01";
    const iv = "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f02";
    updateState({
      projects: [kp, iv].map((id) => ({ id, name: id, code: null })),
      settings: { ...getState().settings, lastProjectId: kp },
    });
    await submitPunch("clock_in");
    expect(getState().clock?.projectId).toBe(kp);
    await new Promise((resolve) => setTimeout(resolve, 5));
    updateState({ settings: { ...getState().settings, lastProjectId: iv } });
    await submitPunch("break_start");
    const posted = (await fx.control.requests())
      .filter((r) => r.path === "/punches")
      .map((r) => (JSON.parse(r.body ?? "{}") as { punch: Punch }).punch.projectId);
    expect(posted).toEqual([kp, kp]);
  });

  it.each([
    ["not among the server's projects", [], null],
    ["among them", [{ id: "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f01", name: "Kundenportal", code: "KP-12" }], "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f01"],
  ] as const)("a clock-in sends what the clock screen shows: a stored project %s", async (_name, projects, sent) => {
    updateState({ projects: [...projects], settings: { ...getState().settings, lastProjectId: "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f01" } });
    await submitPunch("clock_in");
    const posted = (await fx.control.requests()).find((r) => r.path === "/punches");
    expect((JSON.parse(posted?.body ?? "{}") as { punch: Punch }).punch.projectId).toBe(sent);
    expect(getState().clock?.projectId).toBe(sent);
  });
});

describe("upload of the queue", () => {
  async function queue(punches: Punch[]): Promise<void> {
    waitingAsStored(punches);
  }

  it("sends 450 punches as 200, 200 and 50 in order of at, then reads the status once", async () => {
    const punches = pastPunches(450, ["clock_in", "clock_out"]);
    await queue(punches);
    await syncQueue();
    const bodies = await syncBodies(fx.control);
    expect(bodies.map((b) => b.length)).toEqual([200, 200, 50]);
    expect(bodies.flat().map((p) => p.clientId)).toEqual(punches.map((p) => p.clientId));
    expect(await requestLines(fx.control)).toEqual(["POST /sync", "POST /sync", "POST /sync", "GET /status"]);
    expect(getState().queue).toEqual([]);
    expect(stored("queue")).toEqual([]);
    expect(getState().lastSyncAt).not.toBeNull();
    expect(getState().error).toBeNull();
    expect(new Set(await serverPunchIds(fx.control)).size).toBe(450);
  });

  it("an empty queue only reads the status", async () => {
    await syncQueue();
    expect(await requestLines(fx.control)).toEqual(["GET /status"]);
    expect(getState().lastSyncAt).not.toBeNull();
    expect(getState().clock?.status).toBe("out");
  });

  it("stops after a batch whose answer names none of its punches", async () => {
    const status = await serverStatus(fx.control);
    await fx.control.fault({ kind: "respond", path: "/sync", status: 200, body: { results: [], status } });
    const punches = pastPunches(3, ["clock_in", "clock_out"]);
    await queue(punches);
    await syncQueue();
    expect(await requestLines(fx.control)).toEqual(["POST /sync", "GET /status"]);
    expect(getState().queue).toEqual(punches);
    expect(getState().lastSyncAt).not.toBeNull();
  });

  it("keeps the answered batch removed when the network goes after it", async () => {
    const own = await startServer();
    try {
      await freshPage(own);
      const punches = pastPunches(250, ["clock_in", "clock_out"]);
      await queue(punches);
      const stop = subscribe(() => {
        if (getState().queue.length === 50) void own.server.close();
      });
      await syncQueue();
      stop();
      expect(getState().queue).toEqual(punches.slice(200));
      expect(stored("queue")).toEqual(punches.slice(200));
      expect(getState().online).toBe(false);
      expect(getState().error).toBeNull();
    } finally {
      await own.server.close();
    }
  });

  it("records rejections: one notification each, the last text stays, the last 50 kept", async () => {
    const punches = pastPunches(51, ["break_end"]);
    await queue(punches);
    await syncQueue();
    const rejected = getState().rejected;
    expect(rejected).toHaveLength(50);
    expect(rejected.map((r) => r.clientId)).toEqual(punches.slice(1).map((p) => p.clientId));
    expect(rejected[0]).toEqual({ clientId: punches[1].clientId, type: "break_end", at: punches[1].at, reason: "not_on_break" });
    expect(stored("rejected")).toEqual(rejected);
    expect(getState().queue).toEqual([]);
    expect(getState().error).toBe("Stempelung abgelehnt: Es läuft keine Pause.");
    expect(notifications()).toHaveLength(51);
    expect(notifications()[0]).toBe("[Benachrichtigung] Stempelung abgelehnt: Pause beenden: Es läuft keine Pause.");
  });

  it("several rejections in one answer: one notification each, the last text stays", async () => {
    const punches = pastPunches(3, ["clock_in", "break_end", "clock_in"]);
    await queue(punches);
    await syncQueue();
    expect(getState().rejected.map((r) => r.reason)).toEqual(["not_on_break", "already_in"]);
    expect(notifications()).toEqual([
      "[Benachrichtigung] Stempelung abgelehnt: Pause beenden: Es läuft keine Pause.",
      "[Benachrichtigung] Stempelung abgelehnt: Einstempeln: Du bist bereits eingestempelt.",
    ]);
    expect(getState().error).toBe("Stempelung abgelehnt: Du bist bereits eingestempelt.");
    expect(getState().queue).toEqual([]);
    expect(getState().clock?.status).toBe("in");
  });

  it("sends a punch made during a running sync in the same run", async () => {
    updateState({ online: false });
    await fx.control.fault({ kind: "delay", path: "/sync", delayMs: 400, times: 1 });
    await submitPunch("clock_in");
    await waitFor(async () => (await requestLines(fx.control)).includes("POST /sync"), "the first batch");
    await new Promise((resolve) => setTimeout(resolve, 5));
    await submitPunch("break_start");
    expect(getState().queue).toHaveLength(2);
    await waitFor(() => getState().queue.length === 0 && getState().lastSyncAt !== null, "the run");
    expect(await requestLines(fx.control)).toEqual(["POST /sync", "POST /sync", "GET /status"]);
    expect((await syncBodies(fx.control)).map((b) => b.map((p) => p.type))).toEqual([["clock_in"], ["break_start"]]);
    expect(getState().clock?.status).toBe("break");
  });

  it.each([
    ["401", { kind: "respond", status: 401 }, { connected: false, online: true, error: null }],
    ["no answer", { kind: "drop" }, { connected: true, online: false, error: null }],
    ["500", { kind: "respond", status: 500 }, { connected: true, online: true, error: "Serverfehler (HTTP 500)." }],
    ["408", { kind: "respond", status: 408 }, { connected: true, online: true, error: "Serverfehler (HTTP 408)." }],
    ["429", { kind: "respond", status: 429 }, { connected: true, online: true, error: "Serverfehler (HTTP 429)." }],
  ] as const)("a batch answered %s keeps the queue", async (_name, fault, expected) => {
    const punches = pastPunches(2, ["clock_in", "clock_out"]);
    await queue(punches);
    await fx.control.fault({ ...fault, path: "/sync", times: 1 });
    await syncQueue();
    expect(getState().queue).toEqual(punches);
    expect({ connected: getState().connected, online: getState().online, error: getState().error }).toEqual(expected);
  });
});

describe("a punch whose post is open", () => {
  type Outcome = { answer: (punch: Punch) => Promise<PunchResponse> } | { failure: unknown };
  const verdict = (rejectReason: string | null) => async (punch: Punch): Promise<PunchResponse> => ({
    result: { clientId: punch.clientId, punchId: null, applied: rejectReason === null, duplicate: false, rejectReason, correctedAt: null },
    status: await serverStatus(fx.control),
  });
  const outcomes: Array<{ name: string; outcome: Outcome; stays: boolean }> = [
    { name: "applied", outcome: { answer: verdict(null) }, stays: false },
    { name: "refused by the server", outcome: { answer: verdict("month_locked") }, stays: false },
    { name: "no answer", outcome: { failure: new NetworkError("Zeitüberschreitung") }, stays: true },
    { name: "answered 503", outcome: { failure: new ApiError(503, null, "HTTP 503") }, stays: true },
    { name: "answered 408", outcome: { failure: new ApiError(408, null, "HTTP 408") }, stays: true },
    { name: "answered 429", outcome: { failure: new ApiError(429, "rate_limited", "Zu viele Anfragen, bitte später erneut.") }, stays: true },
    { name: "answered 400", outcome: { failure: new ApiError(400, "validation", "Kaputt.") }, stays: false },
    { name: "answered 401", outcome: { failure: new ApiError(401, "unauthorized", "Nein.") }, stays: true },
  ];

  /** Holds the post until `settle`; the sync and the status still reach the dev server. */
  function holdPost() {
    let settle: (outcome: Outcome) => void = () => undefined;
    const post = vi.spyOn(api, "punch").mockImplementation(
      (_connection, punch) =>
        new Promise<PunchResponse>((resolve, reject) => {
          settle = (outcome) => ("failure" in outcome ? reject(outcome.failure) : resolve(outcome.answer(punch)));
        }),
    );
    return { post, settle: (outcome: Outcome) => settle(outcome) };
  }

  it.each(outcomes)("waits in the stored queue until the verdict: $name", async ({ outcome, stays }) => {
    await startFrom(false);
    const held = holdPost();
    const punch = submitPunch("clock_in");
    await waitFor(() => held.post.mock.calls.length > 0, "the post");
    const posted = held.post.mock.calls[0][1];
    // Stored before it went out: a process that ends now keeps it.
    expect(stored("queue")).toEqual([posted]);
    expect(getState().clock?.status).toBe("in");
    held.settle(outcome);
    await punch;
    await settle();
    expect(getState().queue).toEqual(stays ? [posted] : []);
    expect(stored("queue")).toEqual(stays ? [posted] : []);
  });

  it("is left to its post by an upload meanwhile, and uploaded once when the post got no answer", async () => {
    await startFrom(false);
    const held = holdPost();
    const punch = submitPunch("clock_in");
    await waitFor(() => held.post.mock.calls.length > 0, "the post");
    const posted = held.post.mock.calls[0][1];
    await syncQueue();
    expect(await syncBodies(fx.control)).toEqual([]);
    held.settle({ failure: new NetworkError("Server nicht erreichbar") });
    await punch;
    await syncQueue();
    expect((await syncBodies(fx.control)).flat().map((p) => p.clientId)).toEqual([posted.clientId]);
    expect(await serverPunchIds(fx.control)).toEqual([posted.clientId]);
    expect(getState().queue).toEqual([]);
  });
});

describe("only a verdict takes a posted punch out of the queue", () => {
  const json = (status: number, body: unknown) =>
    new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
  // A body whose head came and which then fails while it is read.
  const failingBody = (reason: unknown) =>
    new Response(new ReadableStream({ pull: (controller) => controller.error(reason) }), { status: 200 });
  const refusal = (status: number, code: string) => json(status, { error: { code, message: "Kaputt." } });
  type Kind = { name: string; reply: () => Response; queued: boolean; error: string | null; online?: boolean; connected?: boolean };
  const waits = " Die Buchung wartet und wird erneut gesendet.";
  const kinds: Kind[] = [
    { name: "400 with an error record", reply: () => refusal(400, "validation"), queued: false, error: "Stempelung abgelehnt: Der Server hat die Anfrage abgelehnt: Kaputt." },
    { name: "403 with an error record", reply: () => refusal(403, "forbidden"), queued: false, error: "Stempelung abgelehnt: Der Key hat keine Berechtigung zum Stempeln." },
    { name: "a body that never completes", reply: () => failingBody(new DOMException("timed out: nothing moved in 60 seconds", "TimeoutError")), queued: true, error: null, online: false },
    { name: "a body that breaks off", reply: () => failingBody(new TypeError("terminated")), queued: true, error: `Serverfehler (Antwort ist kein JSON.).${waits}` },
    { name: "a body too large once decoded", reply: () => failingBody(new Error("response body larger than 16 MiB")), queued: true, error: `Serverfehler (Antwort ist kein JSON.).${waits}` },
    { name: "200 with an HTML page", reply: () => new Response("<html>Anmeldung</html>", { status: 200, headers: { "Content-Type": "text/html" } }), queued: true, error: `Serverfehler (Antwort ist kein JSON.).${waits}` },
    { name: "200 with an empty body", reply: () => new Response("", { status: 200 }), queued: true, error: `Serverfehler (Antwort ist kein JSON.).${waits}` },
    { name: "200 that is no punch answer", reply: () => json(200, { ok: true }), queued: true, error: `Serverfehler (Antwort entspricht nicht dem API-Vertrag.).${waits}` },
    { name: "204", reply: () => new Response(null, { status: 204 }), queued: true, error: `Serverfehler (Antwort ist kein JSON.).${waits}` },
    { name: "304", reply: () => new Response(null, { status: 304 }), queued: true, error: `Serverfehler (HTTP 304).${waits}` },
    { name: "400 without an error record", reply: () => json(400, { error: "kaputt" }), queued: true, error: `Serverfehler (HTTP 400).${waits}` },
    { name: "404 without an error record", reply: () => new Response("Not Found", { status: 404 }), queued: true, error: `Serverfehler (HTTP 404).${waits}` },
    { name: "404 with an error record without a reason", reply: () => refusal(404, "not_found"), queued: true, error: `Der Server kennt diesen Endpunkt nicht. Stimmt die Adresse?${waits}` },
    { name: "401", reply: () => refusal(401, "unauthorized"), queued: true, error: null, connected: false },
    { name: "500", reply: () => new Response("", { status: 500 }), queued: true, error: null },
  ];

  it.each(kinds)("$name", async ({ reply, queued, error, online = true, connected = true }) => {
    await startFrom(false);
    const realFetch = globalThis.fetch;
    const post = vi.spyOn(globalThis, "fetch").mockImplementation((input, init) =>
      String(input).endsWith("/api/v1/punches") ? Promise.resolve(reply()) : realFetch(input, init),
    );
    await submitPunch("clock_in");
    const posted = (JSON.parse(String(post.mock.calls.find(([url]) => String(url).endsWith("/punches"))?.[1]?.body)) as { punch: Punch }).punch;
    expect(getState().queue).toEqual(queued ? [posted] : []);
    expect(stored("queue")).toEqual(getState().queue);
    expect({ error: getState().error, online: getState().online, connected: getState().connected }).toEqual({ error, online, connected });
    if (!queued) return;
    expect(getState().clock?.status).toBe("in");

    // The server answers again (after a 401, for a key given anew): the punch goes up once.
    post.mockRestore();
    updateState({ connected: true });
    await syncQueue();
    await syncQueue();
    expect(getState().queue).toEqual([]);
    expect(await serverPunchIds(fx.control)).toEqual([posted.clientId]);
    expect(getState().clock?.status).toBe("in");
  });
});

describe("nothing lost, nothing twice", () => {
  it("every accepted punch reaches the server once, through faults of every kind", async () => {
    const faults = [
      { kind: "drop", path: "/punches" },
      { kind: "respond", path: "/punches", status: 503 },
      { kind: "drop", path: "/sync" },
      { kind: "respond", path: "/sync", status: 502 },
      { kind: "delay", path: "/punches", delayMs: 50 },
      { kind: "drop", path: "/status" },
      { kind: "delay", path: "/sync", delayMs: 80 },
    ] as const;
    const cycle = ["clock_in", "break_start", "break_end", "clock_out"] as const;
    const accepted: string[] = [];
    const made: string[] = [];
    const uuid = crypto.randomUUID.bind(crypto);
    vi.spyOn(crypto, "randomUUID").mockImplementation(() => {
      const id = uuid();
      made.push(id);
      return id;
    });

    for (let i = 0; i < 40; i++) {
      await fx.control.fault({ ...faults[i % faults.length], times: 1 });
      const before = getState().clock;
      const punch = submitPunch(cycle[i % cycle.length]);
      if (i % 3 === 0) void syncQueue();
      await punch;
      if (getState().clock !== before && getState().clock?.since) {
        // A new local snapshot means the punch was accepted on the device.
        if (made.length > 0) accepted.push(made[made.length - 1]);
      }
      await new Promise((resolve) => setTimeout(resolve, 3));
    }
    await fx.control.clearFaults();
    await waitFor(async () => {
      await syncQueue();
      return getState().queue.length === 0;
    }, "the queue to drain");

    const onServer = await serverPunchIds(fx.control);
    expect(new Set(onServer).size).toBe(onServer.length);
    for (const id of accepted) expect(onServer).toContain(id);
    for (const id of onServer) expect(made).toContain(id);
  });
});
