// @vitest-environment jsdom
// Boot inside the shell: the bridge and services are recording fakes, HTTP goes
// to the dev server on loopback.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../desktop/bridge", async () => (await import("../testing/shell-fake")).bridgeModule);
vi.mock("../desktop/shell-commands", async () => (await import("../testing/shell-fake")).shellModule);

import { boot } from "./boot";
import { disconnect } from "../connection/connection";
import { submitPunchWithKey } from "../connection/punch-line";
import { addPunch } from "../punches/ledger";
import { getState, isConnected, updateState } from "../app-state/app-state";
import { refreshStatus } from "../punches/server-status";
import { demoApiKey, pastPunches, requestLines, startServer, waitFor, type ServerFixture } from "../testing/fixtures";
import { fake } from "../testing/shell-fake";
import { resetEngineForTests } from "../testing/engine-reset";
import { unreadableQueueUncounted, unreadableQueued } from "../storage/stored-unread";

let fx: ServerFixture;
let warn: ReturnType<typeof vi.spyOn>;
beforeAll(async () => {
  fx = await startServer();
});
afterAll(async () => {
  await fx.server.close();
});
beforeEach(async () => {
  await fx.control.reset();
  resetEngineForTests();
  fake.reset();
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  resetEngineForTests();
  warn.mockRestore();
});

const serverPunchTypes = async () => ((await fx.control.state()).punches as Array<{ type: string }>).map((p) => p.type);
const trayCalls = () => fake.calls.filter((c) => c[0] === "set_tray_state").map((c) => c[1]);

function storedConnection(): void {
  fake.file.set("baseUrl", fx.server.url);
  fake.answers.get_api_key = demoApiKey;
}

describe("boot in the shell", () => {
  it("loads, listens, takes links, applies always on top, pushes the status icon, then talks to the server", async () => {
    storedConnection();
    fake.file.set("settings", { alwaysOnTop: true });
    fake.answers["links.get_current"] = null;
    await boot();
    const steps = fake.names().filter((n) => n !== "store.get" && n !== "http.fetch");
    expect(steps).toEqual([
      "store.load",
      "get_api_key",
      "listen",
      "links.get_current",
      "listen",
      "listen",
      "window.set_always_on_top",
      "set_tray_state",
    ]);
    expect(fake.calls.filter((c) => c[0] === "listen").map((c) => c[1])).toEqual(["tray:action", "deep-link:connect", "store:written"]);
    expect(trayCalls()).toEqual([{ running: false, paused: false, connected: true }]);
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    expect(await requestLines(fx.control)).toEqual(["GET /status", "GET /projects"]);
  });

  it("the same link token at start and by the event leads to one connect", async () => {
    const { token, link } = await fx.control.createToken();
    fake.answers["links.get_current"] = [link];
    await boot();
    fake.emit("deep-link:connect", { token, url: fx.server.url });
    await waitFor(() => isConnected() && !getState().busy, "the connect");
    fake.emit("deep-link:connect", { token, url: fx.server.url });
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect((await requestLines(fx.control)).filter((l) => l === "POST /connect")).toHaveLength(1);
    expect(fake.calls).toContainEqual(["set_api_key", getState().apiKey]);
    expect(fake.file.get("baseUrl")).toBe(fx.server.url);
  });

  it("a choice in the status menu punches and the status icon follows", async () => {
    storedConnection();
    await boot();
    await waitFor(() => getState().clock !== null, "the first status");
    fake.emit("tray:action", "clock_in");
    await waitFor(() => !getState().busy && getState().clock?.status === "in", "the punch");
    expect(fake.tray.at(-1)).toEqual({ running: true, paused: false, connected: true });
    expect((await fx.control.state()).status).toMatchObject({ state: "in" });
  });

  it("after a 401 the status icon shows no connection although the clock runs", async () => {
    storedConnection();
    await boot();
    fake.emit("tray:action", "clock_in");
    await waitFor(() => !getState().busy && getState().clock?.status === "in", "the punch");
    await fx.control.revokeApiKeys();
    expect(await refreshStatus()).toBe(false);
    expect(trayCalls().at(-1)).toEqual({ running: false, paused: false, connected: false });
    await fx.control.clearRequests();
    fake.emit("tray:action", "clock_out");
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(await requestLines(fx.control)).toEqual([]);
  });

  it("a stored connection whose key cannot be read keeps its queue and reads the key at the next trigger", async () => {
    fake.file.set("baseUrl", fx.server.url);
    const queue = pastPunches(2, ["clock_in", "clock_out"]);
    fake.file.set("queue", queue);
    fake.fail.get_api_key = new Error("The name org.freedesktop.secrets was not provided by any .service files");
    await boot();
    expect(getState()).toMatchObject({ booted: true, baseUrl: fx.server.url, apiKey: null, keyUnreadable: true, keyLocked: false, queue });
    expect(warn).toHaveBeenCalledWith("get_api_key fehlgeschlagen", fake.fail.get_api_key);
    // Out of reach, not locked: whether a key is there at all is unknown, so no punch is offered.
    expect(trayCalls()).toEqual([{ running: false, paused: false, connected: false }]);
    expect(fake.file.get("baseUrl")).toBe(fx.server.url);
    expect(fake.file.get("queue")).toEqual(queue);
    expect(await requestLines(fx.control)).toEqual([]);

    // Still unreachable at a trigger: nothing changes.
    window.dispatchEvent(new Event("focus"));
    await waitFor(() => fake.names().filter((n) => n === "get_api_key").length === 2, "the second read");
    expect(getState()).toMatchObject({ keyUnreadable: true, queue });

    // Back: the next trigger reads the key, and the queue goes to the server.
    delete fake.fail.get_api_key;
    fake.answers.get_api_key = demoApiKey;
    window.dispatchEvent(new Event("focus"));
    await waitFor(() => getState().queue.length === 0 && getState().clock !== null, "the upload");
    expect(getState()).toMatchObject({ apiKey: demoApiKey, keyUnreadable: false });
    expect(isConnected()).toBe(true);
    expect(await requestLines(fx.control)).toEqual(expect.arrayContaining(["POST /sync", "GET /projects"]));
    expect(trayCalls().at(-1)).toMatchObject({ connected: true });
  });

  describe("a key in a locked keyring", () => {
    const locked = () => new Error("the keyring that holds the secret is locked");
    const reads = () => fake.calls.filter((c) => c[0] === "get_api_key").map((c) => c[1] ?? "quiet");
    // The unlock prompt stays open until the test answers it.
    function openPrompt(): () => void {
      let answer = () => undefined as void;
      fake.gates.set("get_api_key", new Promise<void>((resolve) => (answer = resolve)));
      return answer;
    }

    it("offers the punches, and a punch dismissed at the prompt waits on disk, stamped at the click, until the key can be read", async () => {
      fake.file.set("baseUrl", fx.server.url);
      fake.fail.get_api_key = locked();
      await boot();
      expect(getState()).toMatchObject({ keyUnreadable: true, keyLocked: true, apiKey: null });
      expect(trayCalls()).toEqual([{ running: false, paused: false, connected: true }]);

      const clicks: Array<[number, number]> = [];
      const punchAtPrompt = async (type: "clock_in" | "clock_out", count: number) => {
        const answer = openPrompt();
        const before = Date.now();
        const done = submitPunchWithKey(type);
        clicks.push([before, Date.now()]);
        await waitFor(() => reads().length === count, `the prompt of read ${count}`);
        // The user takes a while before dismissing it.
        await waitFor(() => Date.now() > clicks.at(-1)![1] + 30, "a later moment");
        fake.gates.delete("get_api_key");
        answer();
        await done;
      };
      await punchAtPrompt("clock_in", 2);
      // The next click asks again, and its punch waits too.
      await punchAtPrompt("clock_out", 3);
      expect(reads()).toEqual(["quiet", { unlock: true }, { unlock: true }]);
      const waiting = getState().queue;
      expect(waiting.map((p) => p.type)).toEqual(["clock_in", "clock_out"]);
      expect(fake.file.get("queue")).toEqual(waiting);
      waiting.forEach((p, i) => {
        expect(Date.parse(p.at)).toBeGreaterThanOrEqual(clicks[i][0]);
        expect(Date.parse(p.at)).toBeLessThanOrEqual(clicks[i][1]);
      });
      expect(trayCalls().filter((c) => (c as { running: boolean }).running)).toHaveLength(1);
      expect(trayCalls().at(-1)).toMatchObject({ running: false, paused: false, connected: true });
      expect(await requestLines(fx.control)).toEqual([]);

      // Unlocked by other means; coming online reads the key without asking and sends them.
      delete fake.fail.get_api_key;
      fake.answers.get_api_key = demoApiKey;
      window.dispatchEvent(new Event("online"));
      await waitFor(() => getState().queue.length === 0 && getState().clock !== null, "the upload");
      expect(reads().at(-1)).toBe("quiet");
      const onServer = (await fx.control.state()).punches as Array<{ clientId: string; at: string }>;
      expect(onServer.map((p) => [p.clientId, p.at])).toEqual(waiting.map((p) => [p.clientId, p.at]));
      expect(getState()).toMatchObject({ apiKey: demoApiKey, keyUnreadable: false, keyLocked: false });
    });

    it("the minute's timer reads the key without asking while a prompt stays open; the punch waiting on it is made", async () => {
      fake.file.set("baseUrl", fx.server.url);
      const queue = pastPunches(2, ["clock_in", "clock_out"]);
      fake.file.set("queue", queue);
      fake.fail.get_api_key = locked();
      vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
      try {
        await boot();
        const answer = openPrompt();
        const done = submitPunchWithKey("clock_in");
        await waitFor(() => reads().length === 2, "the prompt");
        fake.gates.delete("get_api_key");
        // Unlocked elsewhere while the prompt is open.
        delete fake.fail.get_api_key;
        fake.answers.get_api_key = demoApiKey;
        vi.advanceTimersByTime(60_000);
        await done;
        expect(reads()).toEqual(["quiet", { unlock: true }, "quiet"]);
        await waitFor(() => getState().queue.length === 0 && !getState().busy, "the upload and the punch");
        expect(await serverPunchTypes()).toEqual(["clock_in", "clock_out", "clock_in"]);
        answer();
      } finally {
        vi.useRealTimers();
      }
    });

    it("a menu choice asks to unlock as the window's punch does", async () => {
      fake.file.set("baseUrl", fx.server.url);
      fake.fail.get_api_key = locked();
      await boot();
      fake.emit("tray:action", "clock_in");
      await waitFor(() => getState().queue.length === 1, "the waiting punch");
      expect(reads()).toEqual(["quiet", { unlock: true }]);
      expect(trayCalls().at(-1)).toMatchObject({ running: true, paused: false, connected: true });
    });
  });

  it("only the user's own triggers may ask to unlock the keyring, once until the user acts again", async () => {
    fake.file.set("baseUrl", fx.server.url);
    fake.fail.get_api_key = new Error("the keyring that holds the secret is locked");
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      await boot();
      const reads = () => fake.calls.filter((c) => c[0] === "get_api_key").map((c) => c[1] ?? "quiet");
      const next = async (trigger: () => void, count: number) => {
        trigger();
        await waitFor(() => reads().length === count, `read ${count}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      };
      await next(() => vi.advanceTimersByTime(60_000), 2); // the minute's timer
      await next(() => window.dispatchEvent(new Event("focus")), 3); // asks, in vain
      await next(() => window.dispatchEvent(new Event("focus")), 4); // the focus the prompt gave back
      await next(() => vi.advanceTimersByTime(60_000), 5);
      await next(() => document.dispatchEvent(new Event("visibilitychange")), 6); // the window shown
      await next(() => void submitPunchWithKey("clock_in"), 7); // a punch
      expect(reads()).toEqual(["quiet", "quiet", { unlock: true }, "quiet", "quiet", { unlock: true }, { unlock: true }]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a key that cannot be read without a stored address is no connection to keep", async () => {
    fake.fail.get_api_key = new Error("no service");
    await boot();
    expect(getState()).toMatchObject({ booted: true, apiKey: null, keyUnreadable: false });
  });

  it("a disconnect whose key cannot be deleted says so and keeps the connection with its queue", async () => {
    storedConnection();
    await boot();
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    const waiting = pastPunches(1, ["clock_in"]);
    await addPunch(waiting[0]);
    fake.fail.delete_api_key = new Error("keyring locked");
    await expect(disconnect()).rejects.toThrow(
      new Error("Trennen fehlgeschlagen: keyring locked. Die App bleibt verbunden, keine Buchung geht verloren."),
    );
    expect(warn).toHaveBeenCalledWith("delete_api_key fehlgeschlagen", fake.fail.delete_api_key);
    expect(getState().queue).toEqual(waiting);
    expect(fake.file.get("queue")).toEqual(waiting);
    expect(isConnected()).toBe(true);
    expect(fake.file.get("employee")).toEqual(getState().employee);
  });

  it("a disconnect whose key cannot be deleted keeps the queued punches this version cannot read", async () => {
    storedConnection();
    const unreadable = { clientId: "x", type: "lunch_start" };
    fake.file.set("queue", [unreadable]);
    await boot();
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    fake.fail.delete_api_key = new Error("keyring locked");
    await expect(disconnect()).rejects.toThrow(/Trennen fehlgeschlagen/);
    const waiting = pastPunches(1, ["clock_in"]);
    await addPunch(waiting[0]);
    // A punch added at the end is appended to the stored list, after what it could not read.
    expect(fake.file.get("queue")).toEqual([unreadable, ...waiting]);
  });

  it("a disconnect whose queue cannot be written says so; the connection, its key and its queue stay", async () => {
    storedConnection();
    await boot();
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    const waiting = pastPunches(2, ["clock_in", "clock_out"]);
    for (const punch of waiting) await addPunch(punch);
    const diskFull = "Failed to write file “/data/horvant.json.4XJ9Q2”: No space left on device";
    fake.fail["store.save"] = new Error(diskFull);
    await expect(disconnect()).rejects.toThrow(
      new Error(`Trennen fehlgeschlagen: ${diskFull}. Die App bleibt verbunden, keine Buchung geht verloren.`),
    );
    expect(isConnected()).toBe(true);
    expect(getState().queue).toEqual(waiting);
    expect(fake.names()).not.toContain("delete_api_key");
    // What the store writes once writing works again: the queue as it was, not the empty one.
    expect(fake.file.get("queue")).toEqual(waiting);
    expect(fake.file.get("employee")).toEqual(getState().employee);
  });

  it("an older file's key moved into the secure store whose copy cannot be deleted: a warning, and boot goes on", async () => {
    fake.file.set("baseUrl", fx.server.url);
    fake.file.set("apiKey", demoApiKey);
    fake.fail["store.delete"] = new Error("store.delete: no such store");
    await boot();
    expect(getState()).toMatchObject({ booted: true, baseUrl: fx.server.url, apiKey: demoApiKey });
    expect(fake.calls).toContainEqual(["set_api_key", demoApiKey]);
    expect(warn).toHaveBeenCalledWith("store.delete fehlgeschlagen", fake.fail["store.delete"]);
    await waitFor(() => getState().projects.length > 0, "the first exchange");
  });

  it("the notice of a failed write goes when the shell reports the file written again, and only that notice", async () => {
    storedConnection();
    await boot();
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    await fx.control.fault({ kind: "drop", path: "/status" });
    await fx.control.fault({ kind: "drop", path: "/punches" });
    await fx.control.fault({ kind: "drop", path: "/sync" });
    const readOnly = "Failed to create file “/data/horvant.json.4XJ9Q2”: Read-only file system";
    fake.fail["store.save"] = new Error(readOnly);
    fake.emit("tray:action", "clock_in");
    await waitFor(() => !getState().busy && getState().queue.length === 1, "the queued punch");
    expect(getState().error).toBe(`Speichern fehlgeschlagen: ${readOnly}`);

    // The shell's own retry wrote the file.
    fake.emit("store:written", { path: "horvant.json" });
    expect(getState().error).toBeNull();
    expect(getState().queue).toHaveLength(1);

    // Any other notice stays.
    updateState({ error: "Stempelung abgelehnt: zu früh" });
    fake.emit("store:written", { path: "horvant.json" });
    expect(getState().error).toBe("Stempelung abgelehnt: zu früh");
  });

  it.each<[string, boolean]>([
    ["online, posted at once", true],
    ["offline, queued", false],
  ])("%s: the status icon shows a menu punch only once the shell's store holds it", async (_name, online) => {
    storedConnection();
    await boot();
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    if (!online) {
      for (const path of ["/status", "/punches", "/sync"]) await fx.control.fault({ kind: "drop", path });
    }
    // What the store held when the status icon was told of the punch.
    const heldAtTray: unknown[] = [];
    fake.observe = ([name, args]) => {
      if (name === "set_tray_state" && (args as { running: boolean }).running) heldAtTray.push(structuredClone(fake.file.get("queue")));
    };
    fake.emit("tray:action", "clock_in");
    await waitFor(() => !getState().busy && heldAtTray.length > 0, "the punch in the status icon");
    const held = heldAtTray[0] as { type: string }[];
    expect(held.map((p) => p.type)).toEqual(["clock_in"]);
    if (online) expect(await serverPunchTypes()).toEqual(["clock_in"]);
  });

  it("a queue the file names twice: the last is read, the punches of the earlier are counted as unreadable", async () => {
    // Not connected: nothing is uploaded.
    const [early, late] = pastPunches(2, ["clock_in", "clock_out"]);
    fake.shadowed.set("queue", [[early], "kaputt"]);
    fake.file.set("queue", [late]);
    await boot();
    expect(getState().queue).toEqual([late]);
    expect(unreadableQueued()).toBe(1);
    expect(unreadableQueueUncounted()).toBe(true);
  });

  it("a punch whose write fails is still posted, and the notice says the write failed", async () => {
    storedConnection();
    await boot();
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    const diskFull = "Error writing to file “/data/horvant.json.4XJ9Q2”: No space left on device";
    fake.fail["store.save"] = new Error(diskFull);
    fake.emit("tray:action", "clock_in");
    await waitFor(() => !getState().busy, "the punch");
    expect(await serverPunchTypes()).toEqual(["clock_in"]);
    expect(getState().clock?.status).toBe("in");
    expect(getState().error).toBe(`Speichern fehlgeschlagen: ${diskFull}`);
  });

  it("a queued punch whose write fails shows the system's message, stays queued, and goes with the next write", async () => {
    storedConnection();
    await boot();
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    await fx.control.fault({ kind: "drop", path: "/status" });
    await fx.control.fault({ kind: "drop", path: "/punches" });
    await fx.control.fault({ kind: "drop", path: "/sync" });
    const readOnly = "Failed to create file “/data/horvant.json.4XJ9Q2”: Read-only file system";
    fake.fail["store.save"] = new Error(readOnly);
    fake.emit("tray:action", "clock_in");
    await waitFor(() => !getState().busy && getState().queue.length === 1, "the queued punch");
    expect(getState().error).toBe(`Speichern fehlgeschlagen: ${readOnly}`);
    expect(getState().clock?.status).toBe("in");
    const first = getState().queue[0];

    delete fake.fail["store.save"];
    // A break in the same millisecond as the clock-in would be refused as out of order.
    await waitFor(() => Date.now() > Date.parse(first.at), "a later millisecond");
    fake.emit("tray:action", "break_start");
    await waitFor(() => !getState().busy && getState().queue.length === 2, "the second punch");
    const saves = fake.calls.filter((c) => c[0] === "store.save" || c[0] === "store.set");
    const lastQueueSet = saves.findLastIndex((c) => c[0] === "store.set" && c[1] === "queue");
    expect(saves.findLastIndex((c) => c[0] === "store.save")).toBeGreaterThan(lastQueueSet);
    expect(fake.file.get("queue")).toEqual([first, getState().queue[1]]);
    expect(getState().error).toBeNull();
  });
});
