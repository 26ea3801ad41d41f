import { beforeEach, describe, expect, it } from "vitest";
import { clearQueue, dequeuePunches, enqueuePunch, nextSyncBatch } from "./queue";
import type { Punch } from "../server/records";
import { addRejected, rejectedToday } from "./rejected";
import { getState, updateState } from "../app-state/app-state";
import type { StoreBackend } from "../storage/store-backend";
import { resetEngineForTests } from "../testing/engine-reset";

// A store whose writes finish in reverse order, to show that issuing order is what counts.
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
  };
  return { backend, writes, flush: () => pending.splice(0).forEach((r) => r()) };
}

const p = (id: string, at: string): Punch => ({ clientId: id, type: "clock_in", at, projectId: null });

let store: ReturnType<typeof slowStore>;
beforeEach(() => {
  store = slowStore();
  resetEngineForTests(store.backend);
});

describe("punch queue", () => {
  it("changes the state at once and issues the writes in the order of the changes", async () => {
    const a = p("a", "2026-01-06T08:00:00.000Z");
    const b = p("b", "2026-01-06T07:00:00.000Z");
    const c = p("c", "2026-01-06T08:00:00.000Z");
    const done = [enqueuePunch(a), enqueuePunch(b), enqueuePunch(c), dequeuePunches(["b", "zzz"])];
    // Same at: the later punch goes behind the earlier one.
    expect(getState().queue.map((x) => x.clientId)).toEqual(["a", "c"]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.writes.map(([key, value]) => [key, (value as Punch[]).map((x) => x.clientId)])).toEqual([
      ["queue", ["a"]],
      ["queue", ["b", "a"]],
      ["queue", ["b", "a", "c"]],
      ["queue", ["a", "c"]],
    ]);
    store.flush();
    await Promise.all(done);
    void clearQueue();
    expect(getState().queue).toEqual([]);
  });

  it("a batch is the oldest 200, and taking it changes nothing", () => {
    const punches = Array.from({ length: 250 }, (_, i) => p(`id${i}`, new Date(Date.UTC(2026, 0, 6, 0, 0, 250 - i)).toISOString()));
    updateState({ queue: punches });
    const batch = nextSyncBatch();
    expect(batch).toHaveLength(200);
    expect(batch[0].clientId).toBe("id249");
    expect(batch.every((x, i) => i === 0 || batch[i - 1].at <= x.at)).toBe(true);
    expect(getState().queue).toBe(punches);
  });
});

describe("rejected punches", () => {
  it("one entry per clientId, the newest last, at most 50", async () => {
    for (let i = 0; i < 51; i++) addRejected({ clientId: `r${i}`, type: "clock_in", at: "2026-01-06T08:00:00.000Z", reason: "x" });
    expect(getState().rejected.map((r) => r.clientId)).toEqual(Array.from({ length: 50 }, (_, i) => `r${i + 1}`));
    addRejected({ clientId: "r5", type: "clock_out", at: "2026-01-06T09:00:00.000Z", reason: "again" });
    const list = getState().rejected;
    expect(list).toHaveLength(50);
    expect(list.at(-1)).toEqual({ clientId: "r5", type: "clock_out", at: "2026-01-06T09:00:00.000Z", reason: "again" });
    expect(list.filter((r) => r.clientId === "r5")).toHaveLength(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.writes.at(-1)).toEqual(["rejected", list]);
  });

  it("today's list follows the organisation's local day", () => {
    // 23:50 and 00:10 Berlin time around the midnight of 6/7 January.
    addRejected({ clientId: "evening", type: "clock_in", at: "2026-01-06T22:50:00.000Z", reason: "x" });
    addRejected({ clientId: "night", type: "clock_in", at: "2026-01-06T23:10:00.000Z", reason: "x" });
    expect(rejectedToday(new Date("2026-01-06T23:20:00.000Z")).map((r) => r.clientId)).toEqual(["night"]);
    expect(rejectedToday(new Date("2026-01-06T22:55:00.000Z")).map((r) => r.clientId)).toEqual(["evening"]);
    updateState({ organization: { id: "o", name: "O", timezone: "America/New_York" } });
    expect(rejectedToday(new Date("2026-01-06T23:20:00.000Z")).map((r) => r.clientId)).toEqual(["evening", "night"]);
  });
});
