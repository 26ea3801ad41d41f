// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { loadApiKey, saveApiKey } from "./api-key";
import { loadStoredState, saveStoredKeys } from "./store";
import { storedDefaults, storedKeys } from "./stored-state";
import { resetEngineForTests } from "./testing";

const item = (key: string) => localStorage.getItem(`horvant:${key}`);
const put = (key: string, text: string) => localStorage.setItem(`horvant:${key}`, text);

beforeEach(() => {
  localStorage.clear();
  resetEngineForTests();
});

describe("stored state in a plain browser", () => {
  it("reads the defaults from an empty storage, without a key", async () => {
    const { apiKey, ...stored } = await loadStoredState();
    expect(stored).toEqual(storedDefaults);
    expect(apiKey).toBeNull();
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
