// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { loadApiKey, saveApiKey } from "./api-key";
import { disconnect } from "../connection/connection";
import { addPunch, loadLedger, refusedForTests, takenForTests } from "../punches/ledger";
import { updateSettings } from "../app-state/settings";
import { getState, updateState } from "../app-state/app-state";
import { loadStoredState, saveStoredKeys } from "./load-save";
import { storedDefaults, storedKeys } from "./stored-state";
import { unreadableQueueUncounted, unreadableQueued } from "./stored-unread";
import { resetEngineForTests } from "../testing/engine-reset";

const item = (key: string) => localStorage.getItem(`horvant:${key}`);
const put = (key: string, text: string) => localStorage.setItem(`horvant:${key}`, text);

beforeEach(() => {
  localStorage.clear();
  resetEngineForTests();
});

describe("stored state in a plain browser", () => {
  it("reads the defaults from an empty storage, without a key", async () => {
    const { apiKey, keyUnreadable, keyLocked, ...stored } = await loadStoredState();
    expect(stored).toEqual(storedDefaults);
    expect(apiKey).toBeNull();
    expect(keyUnreadable).toBe(false);
    expect(keyLocked).toBe(false);
    expect(storedKeys).toEqual(["baseUrl", "employee", "organization", "projects", "queue", "settings", "clock", "rejected"]);
  });

  it("takes stored values; null, missing and unparsable items read as defaults", async () => {
    put("baseUrl", JSON.stringify("https://zeit.example"));
    put("projects", "null");
    put("queue", "{not json");
    put("settings", JSON.stringify({ theme: "dark" }));
    put("clock", JSON.stringify(null));
    const stored = await loadStoredState();
    expect(stored.baseUrl).toBe("https://zeit.example");
    expect(stored.projects).toEqual([]);
    expect(stored.queue).toEqual([]);
    expect(stored.settings).toEqual({ autostart: false, alwaysOnTop: false, lastProjectId: null, theme: "dark" });
    expect(stored.clock).toBeNull();
  });

  it("a loaded state is a fresh copy; the defaults stay as they are", async () => {
    const stored = await loadStoredState();
    stored.projects.push({ id: "p", name: "n", code: null } as never);
    stored.settings.theme = "light";
    expect(storedDefaults.projects).toEqual([]);
    expect(storedDefaults.settings.theme).toBe("system");
  });

  it("writes only stored keys, in key-list order, null included", async () => {
    const order: string[] = [];
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      order.push(key);
      setItem.call(this, key, value);
    };
    try {
      await saveStoredKeys({ rejected: [], apiKey: "secret", clock: null, baseUrl: "https://a.example", booted: true });
    } finally {
      Storage.prototype.setItem = setItem;
    }
    expect(order).toEqual(["horvant:baseUrl", "horvant:clock", "horvant:rejected"]);
    expect(item("apiKey")).toBeNull();
    expect(item("clock")).toBe("null");
  });

  it("moves an older file's key into memory for the page and removes it from storage", async () => {
    put("baseUrl", JSON.stringify("https://zeit.example"));
    put("apiKey", JSON.stringify("old-key"));
    const stored = await loadStoredState();
    expect(stored.apiKey).toBe("old-key");
    expect(item("apiKey")).toBeNull();
    expect(await loadApiKey()).toBe("old-key");
  });

  it.each([["null"], ['""']])("removes a stored apiKey of %s and reads the key from memory", async (text) => {
    put("apiKey", text);
    await saveApiKey("in-memory");
    const stored = await loadStoredState();
    expect(stored.apiKey).toBe("in-memory");
    expect(item("apiKey")).toBeNull();
  });
});

describe("stored values of the wrong shape", () => {
  const id = (n: number) => `2b1c7a4e-8b1d-4c3e-9a55-0e2b7c9d1f0${n}`;
  const punch = { clientId: id(1), type: "clock_in", at: "2026-01-06T08:00:00.000Z", projectId: null };
  const clock = {
    status: "in",
    since: "2026-01-06T08:00:00.000Z",
    projectId: null,
    today: { date: "2026-01-06", workedMinutes: 0, breakMinutes: 0, targetMinutes: 480, balanceMinutes: 0, flags: [] },
    serverSyncedAt: null,
  };
  const rejected = { clientId: id(2), type: "clock_out", at: "2026-01-06T09:00:00.000Z", reason: "not_in" };
  const project = { id: id(3), name: "Intern", code: null };

  it.each<[string, string, unknown, unknown]>([
    ["baseUrl a number", "baseUrl", 42, null],
    ["baseUrl an object", "baseUrl", { url: "https://x.example" }, null],
    ["employee a text", "employee", "Max", null],
    ["organization without a zone", "organization", { id: "o", name: "Muster GmbH" }, null],
    ["rejected a number", "rejected", 3, []],
    ["projects an object", "projects", { id: id(3) }, []],
    ["clock a number", "clock", 3, null],
    ["clock a list", "clock", [[["deep"]]], null],
    ["clock with an unknown status", "clock", { ...clock, status: "away" }, null],
    ["queue a text", "queue", "punches", []],
    ["settings a list", "settings", ["dark"], { autostart: false, alwaysOnTop: false, lastProjectId: null, theme: "system" }],
  ])("%s reads as the key's default", async (_name, key, value, expected) => {
    put(key, JSON.stringify(value));
    const stored = (await loadStoredState()) as unknown as Record<string, unknown>;
    expect(stored[key]).toEqual(expected);
  });

  it("keeps what is readable: good list elements, good settings fields, whole good values", async () => {
    put("baseUrl", JSON.stringify("https://zeit.example"));
    put("queue", JSON.stringify([punch, 7, { ...punch, clientId: "x" }, null, { ...punch, clientId: id(4), type: "break_start" }]));
    put("rejected", JSON.stringify([rejected, "bad"]));
    put("projects", JSON.stringify([{ name: "ohne id" }, project]));
    put("settings", JSON.stringify({ theme: "dark", autostart: "yes", alwaysOnTop: true, lastProjectId: 5 }));
    put("clock", JSON.stringify(clock));
    const stored = await loadStoredState();
    expect(stored.baseUrl).toBe("https://zeit.example");
    expect(stored.queue).toEqual([punch, { ...punch, clientId: id(4), type: "break_start" }]);
    expect(stored.rejected).toEqual([rejected]);
    expect(stored.projects).toEqual([project]);
    expect(stored.settings).toEqual({ autostart: false, alwaysOnTop: true, lastProjectId: null, theme: "dark" });
    expect(stored.clock).toEqual(clock);
    // Reading changes nothing in the storage.
    expect(item("queue")).toContain('"x"');
  });
});

describe("what this version cannot read stays in the store", () => {
  const id = (n: number) => `7d3e1b2a-4c5f-4a6b-8c7d-9e0f1a2b3c4${n}`;
  const punch = (n: number, at: string) => ({ clientId: id(n), type: "clock_in" as const, at, projectId: null });
  const early = punch(1, "2026-01-06T08:00:00.000Z");
  const late = punch(2, "2026-01-06T12:00:00.000Z");
  const newer = { ...punch(3, "2026-01-06T10:00:00.000Z"), type: "lunch_start", location: { lat: 1 } };
  const rejected = { clientId: id(4), type: "clock_out" as const, at: "2026-01-06T09:00:00.000Z", reason: "not_in" };
  const settings = { autostart: false, alwaysOnTop: false, lastProjectId: null, theme: "dark" };

  /** Loads the stored keys into the state, as boot does. */
  async function boot(): Promise<void> {
    const { apiKey, ...stored } = await loadStoredState();
    updateState({ ...stored, apiKey, booted: true });
    loadLedger(stored);
  }

  // name, key, stored value, readable part, a write of the app, the key in the file after it
  it.each<[string, string, unknown, unknown, () => Promise<unknown>, unknown]>([
    ["a queued punch of a newer kind, when a punch is queued", "queue", [early, newer], [early],
      () => addPunch(late), [early, late, newer]],
    ["queue elements that are no punches, when the queue is uploaded", "queue", [7, early, null, { clientId: "x" }], [early],
      () => takenForTests([early.clientId]), [7, null, { clientId: "x" }]],
    ["a queue that is an object, when a punch is queued and then uploaded", "queue", { "0": early }, [],
      async () => {
        await addPunch(late);
        expect(JSON.parse(item("queue") ?? "null")).toEqual([late, { "0": early }]);
        await takenForTests([late.clientId]);
      }, { "0": early }],
    ["a queue that is a text, when a punch is queued", "queue", "punches", [], () => addPunch(late), [late, "punches"]],
    ["a rejected entry without its reason, when a punch is rejected", "rejected", [{ ...rejected, reason: undefined, clientId: id(5) }, "kaputt"], [],
      async () => refusedForTests(rejected), [rejected, { ...rejected, reason: undefined, clientId: id(5) }, "kaputt"]],
    ["settings with fields of a newer version, when a setting changes", "settings",
      { theme: "dark", density: "compact", shortcuts: { clockIn: "F1" } }, settings,
      () => updateSettings({ alwaysOnTop: true }),
      { ...settings, alwaysOnTop: true, density: "compact", shortcuts: { clockIn: "F1" } }],
  ])("%s", async (_name, key, value, readable, write, after) => {
    put(key, JSON.stringify(value));
    await boot();
    const stored = (await loadStoredState()) as unknown as Record<string, unknown>;
    expect(stored[key]).toEqual(readable);
    await write();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(JSON.parse(item(key) ?? "null")).toEqual(JSON.parse(JSON.stringify(after)));
  });

  it.each<[string, unknown, number, boolean]>([
    ["a list with punches of the wrong shape", [early, newer, 7], 2, false],
    ["an object", { punches: [early] }, 0, true],
    ["a text", "punches", 0, true],
  ])("a queue that is %s is told, counted where it can be", async (_name, value, count, uncounted) => {
    put("queue", JSON.stringify(value));
    await boot();
    expect(unreadableQueued()).toBe(count);
    expect(unreadableQueueUncounted()).toBe(uncounted);
  });

  it("counts the queued punches it cannot read, keeps them out of the queue to upload; a disconnect empties both", async () => {
    put("baseUrl", JSON.stringify("http://127.0.0.1:9"));
    put("queue", JSON.stringify([early, newer, 7]));
    put("rejected", JSON.stringify([rejected, "kaputt"]));
    put("settings", JSON.stringify({ theme: "light", density: "compact" }));
    await boot();
    expect(getState().queue).toEqual([early]);
    expect(unreadableQueued()).toBe(2);
    await disconnect();
    expect(unreadableQueued()).toBe(0);
    expect(JSON.parse(item("queue") ?? "null")).toEqual([]);
    expect(JSON.parse(item("rejected") ?? "null")).toEqual([]);
    expect(JSON.parse(item("settings") ?? "null")).toEqual({ ...settings, theme: "light", density: "compact" });
  });
});

describe("what the app itself stores passes the shape checks", () => {
  it("clock snapshots from the engine, after a punch as well", async () => {
    const { initialSnapshot, validatePunch } = await import("../clock/snapshot");
    const { readStoredValue } = await import("./stored-shapes");
    const now = new Date("2026-01-06T08:00:00.000Z");
    const start = initialSnapshot("Europe/Berlin", now);
    const punch = { clientId: "2b1c7a4e-8b1d-4c3e-9a55-0e2b7c9d1f00", type: "clock_in" as const, at: now.toISOString(), projectId: null };
    const afterIn = validatePunch(start, punch, "Europe/Berlin").next;
    const afterBreak = validatePunch(afterIn, { ...punch, type: "break_start", at: "2026-01-06T10:00:00.000Z" }, "Europe/Berlin").next;
    for (const snapshot of [start, afterIn, afterBreak]) expect(readStoredValue("clock", snapshot)).toEqual(snapshot);
    expect(afterBreak.status).toBe("break");
  });
});
