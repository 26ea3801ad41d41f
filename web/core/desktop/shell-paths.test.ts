// @vitest-environment jsdom
// The shell paths of the engine's wrappers, with the bridge and the shell
// services replaced by recording fakes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("./bridge", async () => (await import("../testing/shell-fake")).bridgeModule);
vi.mock("./shell-commands", async () => (await import("../testing/shell-fake")).shellModule);

import { isNativeShell } from "./device";
import { loadStoredState } from "../storage/load-save";
import { storedDefaults } from "../storage/stored-state";
import { pushTrayState, sendTrayState } from "../app-state/tray";
import { applyAlwaysOnTop, getAutostart, openInBrowser, setAutostart, showNotification } from "./system-services";
import { seenLinkTokens, startDeepLinkIntake, type ConnectLink } from "../connection/links";
import { updateState } from "../app-state/app-state";
import { resetEngineForTests } from "../testing/engine-reset";
import { fake } from "../testing/shell-fake";

let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  resetEngineForTests();
  fake.reset();
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => warn.mockRestore());

const names = () => fake.names();

describe("store file and the secure store in the shell", () => {
  it("opens horvant.json once with the stored defaults and a 500 ms auto-save", async () => {
    expect(isNativeShell).toBe(true);
    fake.answers.get_api_key = "chain-key";
    const stored = await loadStoredState();
    await loadStoredState();
    const loads = fake.calls.filter((c) => c[0] === "store.load");
    expect(loads).toEqual([["store.load", { path: "horvant.json", defaults: storedDefaults, autoSave: 500 }]]);
    expect(stored.apiKey).toBe("chain-key");
  });

  it("moves an older file's key into the secure store and removes it from the file", async () => {
    fake.file.set("baseUrl", "https://zeit.example");
    fake.file.set("apiKey", "old-key");
    const stored = await loadStoredState();
    expect(stored.apiKey).toBe("old-key");
    expect(fake.calls).toContainEqual(["set_api_key", "old-key"]);
    expect(fake.file.has("apiKey")).toBe(false);
    expect(names()).not.toContain("get_api_key");
  });

  it("keeps the key in the file and uses it when the secure store refuses it", async () => {
    fake.file.set("apiKey", "old-key");
    fake.fail.set_api_key = new Error("locked");
    const stored = await loadStoredState();
    expect(stored.apiKey).toBe("old-key");
    expect(fake.file.get("apiKey")).toBe("old-key");
    expect(warn).toHaveBeenCalledWith("set_api_key fehlgeschlagen", fake.fail.set_api_key);
  });

  it("removes a null key from the file and reads the secure store", async () => {
    fake.file.set("apiKey", null);
    fake.answers.get_api_key = "chain-key";
    expect((await loadStoredState()).apiKey).toBe("chain-key");
    expect(fake.file.has("apiKey")).toBe(false);
  });

  it("goes on without a key when the secure store cannot be read", async () => {
    fake.fail.get_api_key = new Error("no service");
    expect((await loadStoredState()).apiKey).toBeNull();
    expect(warn).toHaveBeenCalledWith("get_api_key fehlgeschlagen", fake.fail.get_api_key);
  });

  it("fails every read when the file cannot be opened", async () => {
    fake.fail["store.load"] = new Error("disk");
    await expect(loadStoredState()).rejects.toThrow("disk");
    await expect(loadStoredState()).rejects.toThrow("disk");
    expect(names().filter((n) => n === "store.load")).toHaveLength(1);
  });
});

describe("status icon", () => {
  const connected = { baseUrl: "https://zeit.example", apiKey: "k", connected: true };
  const snapshot = (status: "in" | "out" | "break") => ({
    status,
    since: null,
    projectId: null,
    today: { date: "2026-01-06", workedMinutes: 0, breakMinutes: 0, targetMinutes: 0, balanceMinutes: 0, flags: [] },
    serverSyncedAt: null,
  });
  it.each([
    ["not connected, snapshot in", { ...connected, apiKey: null, clock: snapshot("in") }, [false, false, false]],
    ["access refused, snapshot in", { ...connected, connected: false, clock: snapshot("in") }, [false, false, false]],
    ["connected, no snapshot", { ...connected, clock: null }, [false, false, true]],
    ["connected, out", { ...connected, clock: snapshot("out") }, [false, false, true]],
    ["connected, in", { ...connected, clock: snapshot("in") }, [true, false, true]],
    ["connected, break", { ...connected, clock: snapshot("break") }, [true, true, true]],
  ] as const)("pushTrayState: %s", async (_name, patch, [running, paused, isConnected]) => {
    updateState(patch as never);
    await pushTrayState();
    expect(fake.calls).toEqual([["set_tray_state", { running, paused, connected: isConnected }]]);
  });

  it("a failed push is a console warning only", async () => {
    fake.fail.set_tray_state = new Error("tray not found");
    await expect(sendTrayState(true, false, true)).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("set_tray_state fehlgeschlagen", fake.fail.set_tray_state);
  });
});

describe("shell services", () => {
  it.each([
    ["granted", true, undefined, ["notification.is_permission_granted", "notification.notify"]],
    ["granted on request", false, "granted", ["notification.is_permission_granted", "notification.request_permission", "notification.notify"]],
    ["denied on request", false, "denied", ["notification.is_permission_granted", "notification.request_permission"]],
  ] as const)("showNotification: %s", async (_name, granted, answer, expected) => {
    fake.answers["notification.is_permission_granted"] = granted;
    fake.answers["notification.request_permission"] = answer;
    await showNotification("Stempelung abgelehnt", "Einstempeln: x");
    expect(names()).toEqual(expected);
    if ((expected as readonly string[]).includes("notification.notify")) {
      expect(fake.calls.at(-1)).toEqual(["notification.notify", { title: "Stempelung abgelehnt", body: "Einstempeln: x" }]);
    }
  });

  it("a failed notification is a console warning only", async () => {
    fake.fail["notification.is_permission_granted"] = new Error("no bus");
    await expect(showNotification("t", "b")).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("Benachrichtigung fehlgeschlagen", fake.fail["notification.is_permission_granted"]);
  });

  it("start at login reports the service's state, and its failures", async () => {
    fake.answers["autostart.is_enabled"] = true;
    expect(await setAutostart(true)).toBe(true);
    expect(names()).toEqual(["autostart.enable", "autostart.is_enabled"]);
    fake.answers["autostart.is_enabled"] = false;
    expect(await setAutostart(false)).toBe(false);
    expect(await getAutostart()).toBe(false);
    fake.fail["autostart.enable"] = new Error("read-only home");
    await expect(setAutostart(true)).rejects.toThrow("read-only home");
    fake.fail["autostart.is_enabled"] = new Error("gone");
    expect(await getAutostart()).toBe(false);
  });

  it("always on top: a failure is a console warning only", async () => {
    await applyAlwaysOnTop(true);
    expect(fake.calls).toEqual([["window.set_always_on_top", true]]);
    fake.fail["window.set_always_on_top"] = new Error("no window");
    await expect(applyAlwaysOnTop(false)).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("setAlwaysOnTop fehlgeschlagen", fake.fail["window.set_always_on_top"]);
  });

  it("opens a URL through the shell's opener, failures reach the caller", async () => {
    await openInBrowser("https://zeit.example");
    expect(fake.calls).toEqual([["opener.open_url", "https://zeit.example"]]);
    fake.fail["opener.open_url"] = new Error("refused");
    await expect(openInBrowser("https://zeit.example")).rejects.toThrow("refused");
  });
});

describe("connection links in the shell", () => {
  const token = "t".repeat(40);
  it("hands on each token once: links present at start, then the event", async () => {
    fake.answers["links.get_current"] = [
      `horvant://connect?token=${token}&url=https%3A%2F%2Fzeit.example`,
      "horvant://other?token=zzz",
      `horvant://connect?token=${token}`,
      "not a url",
    ];
    const got: ConnectLink[] = [];
    const stop = await startDeepLinkIntake((link) => got.push(link));
    const emit = fake.listeners.get("deep-link:connect");
    expect(emit).toBeDefined();
    emit?.({ token, url: null });
    emit?.({ token: "second-token", url: "https://b.example" });
    emit?.({ token: "", url: null });
    emit?.("garbage");
    emit?.({ token: "second-token", url: null });
    expect(got).toEqual([
      { token, url: "https://zeit.example" },
      { token: "second-token", url: "https://b.example" },
    ]);
    expect([...seenLinkTokens]).toEqual([token, "second-token"]);
    stop();
    expect(fake.listeners.has("deep-link:connect")).toBe(false);
  });

  it("a failed query of the links present at start is a warning; the event still counts", async () => {
    fake.fail["links.get_current"] = new Error("no links");
    const got: ConnectLink[] = [];
    await startDeepLinkIntake((link) => got.push(link));
    expect(warn).toHaveBeenCalledWith("deep-link getCurrent fehlgeschlagen", fake.fail["links.get_current"]);
    fake.listeners.get("deep-link:connect")?.({ token, url: null });
    expect(got).toEqual([{ token, url: null }]);
  });
});
