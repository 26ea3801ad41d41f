import { beforeEach, describe, expect, it } from "vitest";
import type { Punch, PunchResult, Status } from "../server/records";
import { addPunch, loadLedger, nextSyncBatch, take, waitingPunches, type Ticket } from "./ledger";
import { rejectedToday } from "./rejected";
import { getState, updateState } from "../app-state/app-state";
import type { StoreBackend } from "../storage/store-backend";
import { resetEngineForTests } from "../testing/engine-reset";

// A store whose sets finish in reverse order and whose disk writes wait for `flush`, to show
// that issuing order is what counts and that nothing is shown before the file holds it.
function slowStore() {
  const writes: Array<[string, unknown]> = [];
  const pending: Array<() => void> = [];
  const backend: StoreBackend = {
    get: async () => undefined,
    set: (key, value) => {
      writes.push([key, structuredClone(value)]);
      return new Promise<void>((resolve) => pending.unshift(resolve));
    },
    delete: async () => undefined,
    save: () => {
      writes.push(["save", null]);
      return new Promise<void>((resolve) => pending.unshift(resolve));
    },
  };
  return { backend, writes, flush: () => pending.splice(0).forEach((r) => r()) };
}

const p = (id: string, at: string, type: Punch["type"] = "clock_in"): Punch => ({ clientId: id, type, at, projectId: null });
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

let store: ReturnType<typeof slowStore>;
beforeEach(() => {
  store = slowStore();
  resetEngineForTests(store.backend);
});

function ticket(): Ticket {
  return { connection: { baseUrl: "http://127.0.0.1:9", apiKey: "k" }, identity: getState().connectionId, sent: 1 };
}

function status(over: Partial<Status> = {}): Status {
  return {
    employee: { id: "5b3e7c1a-2f4d-4e8a-9c61-0d2b7f9a1e01", firstName: "Erika", lastName: "Muster" },
    organization: { id: "org", name: "Firma", timezone: "Europe/Berlin" },
    state: "out",
    since: null,
    projectId: null,
    today: { date: "2026-01-06", workedMinutes: 0, breakMinutes: 0, targetMinutes: 480, balanceMinutes: -480, flags: [] },
    serverTime: "2026-01-06T12:00:00.000Z",
    clockOffsetSeconds: 0,
    openBreakMinutes: 0,
    ...over,
  };
}

const refusal = (clientId: string, rejectReason: string): PunchResult => ({
  clientId,
  punchId: null,
  applied: false,
  duplicate: false,
  rejectReason,
  correctedAt: null,
});

describe("the queue on disk", () => {
  it("issues the writes in the order of the changes, each with the clock computed beside it", async () => {
    const a = p("a", "2026-01-06T08:00:00.000Z");
    const b = p("b", "2026-01-06T07:00:00.000Z", "clock_out");
    const done = [addPunch(a), addPunch(b)];
    await tick();
    expect(store.writes.map(([key, value]) => [key, key === "queue" ? (value as Punch[]).map((x) => x.clientId) : key === "clock" ? (value as { status: string }).status : null])).toEqual([
      ["queue", ["a"]],
      ["clock", "in"],
      ["save", null],
      // A punch before a waiting one goes before it; the replay starts anew (b is out of order on nothing).
      ["queue", ["b", "a"]],
      ["clock", "in"],
      ["save", null],
    ]);
    store.flush();
    await Promise.all(done);
    expect(waitingPunches().map((x) => x.clientId)).toEqual(["b", "a"]);
  });

  it("shows a punch only once the store file holds it", async () => {
    const a = p("a", "2026-01-06T08:00:00.000Z");
    const added = addPunch(a);
    await tick();
    // The set and the disk write are asked for; neither has answered: nothing is shown.
    expect(waitingPunches()).toEqual([a]);
    expect(getState().queue).toEqual([]);
    expect(getState().clock).toBeNull();
    store.flush();
    await added;
    expect(getState().queue).toEqual([a]);
    expect(getState().clock?.status).toBe("in");
  });

  it("a batch is the oldest 200 shown, and taking it changes nothing", () => {
    const punches = Array.from({ length: 250 }, (_, i) => p(`id${i}`, new Date(Date.UTC(2026, 0, 6, 0, 0, 250 - i)).toISOString()));
    loadLedger({ queue: punches, clock: null, rejected: [] });
    const batch = nextSyncBatch();
    expect(batch).toHaveLength(200);
    expect(batch[0].clientId).toBe("id249");
    expect(batch.every((x, i) => i === 0 || batch[i - 1].at <= x.at)).toBe(true);
    expect(getState().queue).toHaveLength(250);
    expect(nextSyncBatch("id249", 1).map((x) => x.clientId)).toEqual(["id248"]);
  });
});

describe("rejected punches", () => {
  beforeEach(() => {
    // Writes that answer at once.
    const flushing = setInterval(() => store.flush(), 1);
    return () => clearInterval(flushing);
  });

  it("one entry per clientId, the newest last, at most 50", async () => {
    const punches = Array.from({ length: 51 }, (_, i) => p(`r${i}`, `2026-01-06T08:${String(i).padStart(2, "0")}:00.000Z`));
    loadLedger({ queue: punches, clock: null, rejected: [] });
    await take(ticket(), { punches, results: punches.map((x) => refusal(x.clientId, "x")), status: status() }, "upload");
    expect(getState().rejected.map((r) => r.clientId)).toEqual(Array.from({ length: 50 }, (_, i) => `r${i + 1}`));
    expect(waitingPunches()).toEqual([]);
  });

  it("the same clientId again replaces its entry and moves it to the end", async () => {
    const a = p("a", "2026-01-06T08:00:00.000Z");
    const b = p("b", "2026-01-06T08:01:00.000Z");
    loadLedger({ queue: [a, b], clock: null, rejected: [{ clientId: "a", type: "clock_out", at: a.at, reason: "old" }, { clientId: "z", type: "clock_in", at: a.at, reason: "z" }] });
    await take(ticket(), { punches: [a], results: [refusal("a", "again")], status: status() }, "post");
    expect(getState().rejected.map((r) => [r.clientId, r.reason])).toEqual([["z", "z"], ["a", "again"]]);
    await tick();
    expect(store.writes.filter(([key]) => key === "rejected").at(-1)).toEqual(["rejected", getState().rejected]);
  });

  it("today's list follows the organisation's local day", () => {
    // 23:50 and 00:10 Berlin time around the midnight of 6/7 January.
    loadLedger({
      queue: [],
      clock: null,
      rejected: [
        { clientId: "evening", type: "clock_in", at: "2026-01-06T22:50:00.000Z", reason: "x" },
        { clientId: "night", type: "clock_in", at: "2026-01-06T23:10:00.000Z", reason: "x" },
      ],
    });
    expect(rejectedToday(new Date("2026-01-06T23:20:00.000Z")).map((r) => r.clientId)).toEqual(["night"]);
    expect(rejectedToday(new Date("2026-01-06T22:55:00.000Z")).map((r) => r.clientId)).toEqual(["evening"]);
    updateState({ organization: { id: "o", name: "O", timezone: "America/New_York" } });
    expect(rejectedToday(new Date("2026-01-06T23:20:00.000Z")).map((r) => r.clientId)).toEqual(["evening", "night"]);
  });
});
