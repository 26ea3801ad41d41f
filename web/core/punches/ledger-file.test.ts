// @vitest-environment jsdom
// The ledger and the store file inside the shell (the bridge and services are recording fakes;
// the server is an address where nobody listens): a kill before the clock is written, a punch
// shown only once the file holds it, a queue given twice in the file. Issue 31's faults 2, 11,
// 14 and 15, engine side.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../desktop/bridge", async () => (await import("../testing/shell-fake")).bridgeModule);
vi.mock("../desktop/shell-commands", async () => (await import("../testing/shell-fake")).shellModule);

import { boot } from "../boot/boot";
import { dispatchTrayAction } from "../boot/tray-action";
import { disconnect } from "../connection/connection";
import { getState, updateState } from "../app-state/app-state";
import type { ClockSnapshot } from "../clock/snapshot";
import { localDate } from "../clock/day-math";
import { pastPunches, waitFor } from "../testing/fixtures";
import { fake } from "../testing/shell-fake";
import { resetEngineForTests } from "../testing/engine-reset";
import { unreadableQueueUncounted, unreadableQueued } from "../storage/stored-unread";

const nobody = "http://127.0.0.1:9";

beforeEach(() => {
  resetEngineForTests();
  fake.reset();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  resetEngineForTests();
  vi.restoreAllMocks();
});

const trayCalls = () => fake.calls.filter((c) => c[0] === "set_tray_state").map((c) => c[1]);

function outClock(): ClockSnapshot {
  const today = localDate(new Date());
  return {
    status: "out",
    since: null,
    projectId: null,
    today: { date: today, workedMinutes: 0, breakMinutes: 0, targetMinutes: 480, balanceMinutes: -480, flags: [] },
    serverSyncedAt: new Date(Date.now() - 3_600_000).toISOString(),
    openBreakMinutes: 0,
  };
}

function storedConnection(): void {
  fake.file.set("baseUrl", nobody);
  fake.answers.get_api_key = "hv_key";
}

describe("2, 14: the process ended after the queue was written and before the clock", () => {
  it("the next start, offline, shows the queue's punch and does not offer it again", async () => {
    storedConnection();
    const [clockIn] = pastPunches(1, ["clock_in"]);
    fake.file.set("queue", [clockIn]);
    fake.file.set("clock", outClock());
    await boot();
    expect(getState().clock?.status).toBe("in");
    expect(getState().clock?.since).toBe(clockIn.at);
    expect(trayCalls()[0]).toEqual({ running: true, paused: false, connected: true });

    // The status menu still offered "Einstempeln" (a menu shown before the start): refused on the device.
    dispatchTrayAction("clock_in");
    await waitFor(() => getState().error !== null, "the refusal");
    expect(getState().error).toBe("Du bist bereits eingestempelt.");
    expect(getState().queue).toEqual([clockIn]);
  });
});

describe("15: a punch is shown only once the store file holds it", () => {
  it("the status icon and the window turn after the shell's disk write, not after its set", async () => {
    storedConnection();
    fake.file.set("clock", outClock());
    await boot();
    await waitFor(() => !getState().online, "the first exchange, which finds nobody");
    let writeDone: () => void = () => undefined;
    fake.gates.set("store.save", new Promise<void>((resolve) => (writeDone = resolve)));
    const before = fake.tray.length;
    dispatchTrayAction("clock_in");
    await waitFor(() => fake.names().includes("store.save"), "the disk write asked for");
    await new Promise((resolve) => setTimeout(resolve, 30));
    // The set has answered (the shell's memory holds it); the file does not yet. The state
    // already sent waits in the shell for the write.
    expect(fake.file.get("queue")).toHaveLength(1);
    expect(trayCalls().slice(-1)).toEqual([{ running: true, paused: false, connected: true, afterWrite: true }]);
    expect(fake.tray.slice(before)).toEqual([]);
    expect(getState().clock?.status).toBe("out");
    expect(getState().queue).toEqual([]);
    writeDone();
    await waitFor(() => getState().clock?.status === "in", "the punch shown");
    expect(fake.tray.slice(before)).toEqual([{ running: true, paused: false, connected: true }]);
    expect(getState().queue).toHaveLength(1);
  });
});

describe("11: a queue the file gives twice", () => {
  it("goes with 'Trennen', and no later link asks for it", async () => {
    storedConnection();
    const [earlier, own] = pastPunches(2, ["clock_in", "clock_out"]);
    fake.shadowed.set("queue", [[earlier]]);
    fake.file.set("queue", [own]);
    await boot();
    expect(unreadableQueued()).toBe(1);
    await disconnect();
    expect(fake.calls).toContainEqual(["store.delete", "queue"]);
    expect(fake.shadowed.has("queue")).toBe(false);
    expect(fake.file.get("queue")).toEqual([]);
    expect(unreadableQueued()).toBe(0);
  });
});

describe("11: a queue the file holds as no list", () => {
  it("stays in the file as it was, before the app's own list, through a reload", async () => {
    storedConnection();
    const foreign = { punches: [{ clientId: "x" }] };
    fake.file.set("queue", foreign);
    await boot();
    expect(unreadableQueueUncounted()).toBe(true);
    updateState({ online: false });
    dispatchTrayAction("clock_in");
    await waitFor(() => getState().queue.length === 1, "the punch");
    // The foreign value is kept as an earlier value of the key, as it was; the app's own list is last.
    expect(fake.shadowed.get("queue")).toEqual([foreign]);
    expect(fake.file.get("queue")).toEqual(getState().queue);

    // The next start reads the app's own list, and still tells of what it cannot read.
    resetEngineForTests();
    await boot();
    expect(getState().queue.map((p) => p.type)).toEqual(["clock_in"]);
    expect(unreadableQueueUncounted()).toBe(true);
    expect(fake.shadowed.get("queue")).toEqual([foreign]);
  });
});
