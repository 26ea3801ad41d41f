// @vitest-environment jsdom
// Boot and the background triggers in a plain browser page against the dev server.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { boot, statusRefreshIntervalMs, syncIntervalMs } from "./boot";
import { getState, updateState } from "../app-state/app-state";
import { applyTheme, updateSettings } from "../app-state/settings";
import { dispatchTrayAction } from "./tray-action";
import { demoApiKey, pastPunches, requestLines, startServer, stored, waitFor, waitingAsStored, type ServerFixture } from "../testing/fixtures";
import { resetEngineForTests } from "../testing/engine-reset";

let fx: ServerFixture;
beforeAll(async () => {
  fx = await startServer();
});
afterAll(async () => {
  await fx.server.close();
});

const put = (key: string, value: unknown) => localStorage.setItem(`horvant:${key}`, JSON.stringify(value));

beforeEach(async () => {
  await fx.control.reset();
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  resetEngineForTests();
});
afterEach(() => {
  resetEngineForTests();
  vi.useRealTimers();
});

/** A page whose storage holds an address and (as an older file did) the key. */
function storedConnection(): void {
  put("baseUrl", fx.server.url);
  put("apiKey", demoApiKey);
}

describe("boot", () => {
  it("takes the stored state, uploads a stored queue first, then loads the projects", async () => {
    storedConnection();
    const queue = pastPunches(3, ["clock_in", "clock_out"]);
    put("queue", queue);
    put("settings", { theme: "dark" });
    await boot();
    const s = getState();
    expect(s).toMatchObject({ booted: true, baseUrl: fx.server.url, apiKey: demoApiKey, queue });
    expect(s.settings).toEqual({ autostart: false, alwaysOnTop: false, lastProjectId: null, theme: "dark" });
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(stored("apiKey")).toBeUndefined();
    await waitFor(() => getState().projects.length > 0, "the projects");
    expect(await requestLines(fx.control)).toEqual(["POST /sync", "GET /status", "GET /projects"]);
    expect(getState().queue).toEqual([]);
  });

  it("with an empty queue refreshes the status, then loads the projects", async () => {
    storedConnection();
    await boot();
    await waitFor(() => getState().projects.length > 0, "the projects");
    expect(await requestLines(fx.control)).toEqual(["GET /status", "GET /projects"]);
    expect(getState().clock?.status).toBe("out");
  });

  it("runs once however often it is called", async () => {
    storedConnection();
    const first = boot();
    expect(boot()).toBe(first);
    await first;
    expect(boot()).toBe(first);
    await waitFor(() => getState().projects.length > 0, "the projects");
    expect(await requestLines(fx.control)).toEqual(["GET /status", "GET /projects"]);
  });

  it("without a stored key makes no server call, and neither do the triggers", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    put("baseUrl", fx.server.url);
    await boot();
    expect(getState()).toMatchObject({ booted: true, baseUrl: fx.server.url, apiKey: null });
    vi.advanceTimersByTime(statusRefreshIntervalMs);
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("online"));
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(await requestLines(fx.control)).toEqual([]);
    expect(getState().online).toBe(true);
  });

  it("stays unbooted when the store cannot be read", async () => {
    const getItem = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("storage disabled");
    });
    await expect(boot()).rejects.toThrow("storage disabled");
    getItem.mockRestore();
    expect(getState().booted).toBe(false);
  });

  it("takes a link from the page's own query once", async () => {
    const { token } = await fx.control.createToken();
    window.history.replaceState(null, "", `/?token=${token}&url=${encodeURIComponent(fx.server.url)}`);
    try {
      await boot();
      await waitFor(() => getState().apiKey !== null && !getState().busy, "the connect");
      expect(getState().baseUrl).toBe(fx.server.url);
    } finally {
      window.history.replaceState(null, "", "/");
    }
  });
});

describe("background triggers", () => {
  async function booted(): Promise<void> {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    storedConnection();
    await boot();
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    await fx.control.clearRequests();
  }
  const statusReads = async () => (await requestLines(fx.control)).filter((l) => l === "GET /status").length;

  it.each([
    ["every 60 seconds", () => vi.advanceTimersByTime(syncIntervalMs)],
    ["on window focus", () => window.dispatchEvent(new Event("focus"))],
    ["when the document becomes visible", () => document.dispatchEvent(new Event("visibilitychange"))],
  ])("syncs %s", async (_name, trigger) => {
    await booted();
    const queue = pastPunches(2, ["clock_in", "clock_out"]);
    waitingAsStored(queue);
    trigger();
    await waitFor(() => getState().queue.length === 0, "the upload");
    await waitFor(async () => (await statusReads()) === 1, "the status read");
    expect(await requestLines(fx.control)).toEqual(["POST /sync", "GET /status"]);
  });

  it("the system going offline and online again", async () => {
    await booted();
    window.dispatchEvent(new Event("offline"));
    expect(getState().online).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(await requestLines(fx.control)).toEqual([]);
    window.dispatchEvent(new Event("online"));
    // Online before the sync has even started.
    expect(getState().online).toBe(true);
    await waitFor(async () => (await statusReads()) === 1, "the sync's status read");
  });

  it("a trigger during a running sync does nothing; the 15-minute refresh runs beside it", async () => {
    await booted();
    await fx.control.fault({ kind: "delay", path: "/status", delayMs: 300, times: 1 });
    vi.advanceTimersByTime(statusRefreshIntervalMs);
    window.dispatchEvent(new Event("focus"));
    await waitFor(async () => (await statusReads()) === 2, "the sync and the refresh");
    await new Promise((resolve) => setTimeout(resolve, 400));
    // Fifteen 60-second ticks and a focus share one sync; the refresh is the second read.
    expect(await statusReads()).toBe(2);
  });

  it("stop with the page: no timers remain after a reset", async () => {
    await booted();
    resetEngineForTests();
    vi.advanceTimersByTime(statusRefreshIntervalMs * 2);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("status-menu actions and settings", () => {
  beforeEach(async () => {
    storedConnection();
    await boot();
    await waitFor(() => getState().projects.length > 0, "the first exchange");
    await fx.control.clearRequests();
  });

  it("a punch choice punches without a project argument, taking the setting", async () => {
    const project = getState().projects[0].id;
    await updateSettings({ lastProjectId: project });
    dispatchTrayAction("clock_in");
    await waitFor(() => !getState().busy && getState().clock?.status === "in", "the punch");
    const post = (await fx.control.requests()).find((r) => r.path === "/punches");
    expect(JSON.parse(post?.body ?? "{}").punch.projectId).toBe(project);
  });

  it("a choice made while a punch runs is made when it ends; one that repeats the running punch is not made again", async () => {
    await fx.control.fault({ kind: "delay", method: "POST", path: "/punches", delayMs: 400, times: 1 });
    dispatchTrayAction("clock_in");
    await waitFor(async () => (await requestLines(fx.control)).includes("POST /punches"), "the slow post");
    expect(getState().busy).toBe(true);
    dispatchTrayAction("break_start");
    await waitFor(() => !getState().busy && getState().clock?.status === "break", "the break after the clock-in");
    const { punches } = (await fx.control.state()) as { punches: Array<{ type: string }> };
    const types = punches.map((p) => p.type);
    expect(types).toEqual(["clock_in", "break_start"]);

    await fx.control.fault({ kind: "delay", method: "POST", path: "/punches", delayMs: 400, times: 1 });
    dispatchTrayAction("break_end");
    await waitFor(async () => (await requestLines(fx.control)).filter((l) => l === "POST /punches").length === 3, "the second slow post");
    // Chosen twice from a menu that still showed the break: the running punch is what was asked.
    dispatchTrayAction("break_end");
    await waitFor(() => !getState().busy && getState().clock?.status === "in", "the break's end");
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(getState().error).toBeNull();
    expect(getState().busy).toBe(false);
    expect((await requestLines(fx.control)).filter((l) => l === "POST /punches")).toHaveLength(3);
  });

  it("'open' shows the clock tab; 'quit' and unknown words change nothing", async () => {
    updateState({ tab: "settings" });
    const before = getState();
    dispatchTrayAction("quit");
    dispatchTrayAction("something");
    expect(getState()).toBe(before);
    dispatchTrayAction("open");
    expect(getState().tab).toBe("clock");
  });

  it("updateSettings merges, applies the theme and persists", async () => {
    await updateSettings({ theme: "light" });
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    await updateSettings({ alwaysOnTop: true });
    expect(stored("settings")).toEqual({ autostart: false, alwaysOnTop: true, lastProjectId: null, theme: "light" });
    expect(getState().settings).toEqual(stored("settings"));
    await updateSettings({ theme: "system" });
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    applyTheme("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });
});
