import { beforeEach, describe, expect, it } from "vitest";
import { getConnection, getState, initialAppState, isConnected, orgTimeZone, resetStateForTests, subscribe, updateState, type AppState } from "./app-state";

beforeEach(() => resetStateForTests());

describe("application state", () => {
  it("starts with the page-load values", () => {
    expect(getState()).toEqual({
      booted: false,
      tab: "clock",
      baseUrl: null,
      apiKey: null,
      keyUnreadable: false,
      keyLocked: false,
      connected: true,
      employee: null,
      organization: null,
      projects: [],
      workLocations: null,
      clock: null,
      queue: [],
      rejected: [],
      settings: { autostart: false, alwaysOnTop: false, lastProjectId: null, theme: "system" },
      online: true,
      busy: false,
      lastSyncAt: null,
      clockOffsetSeconds: null,
      error: null,
      replaceQuestion: null,
      connectionId: 1,
      replacing: false,
    });
    expect(Object.keys(getState())).toEqual(Object.keys(initialAppState()));
    expect(orgTimeZone()).toBe("Europe/Berlin");
  });

  it("replaces the record on every update and notifies in subscription order, also for an empty patch", () => {
    const calls: string[] = [];
    subscribe(() => calls.push(`a:${getState().tab}`));
    const stopB = subscribe(() => calls.push(`b:${getState().tab}`));
    const before = getState();
    updateState({ tab: "today" });
    expect(before.tab).toBe("clock");
    expect(getState()).not.toBe(before);
    updateState({});
    updateState((s) => ({ error: `${s.tab}!` }));
    expect(getState().error).toBe("today!");
    stopB();
    updateState({ tab: "settings" });
    expect(calls).toEqual(["a:today", "b:today", "a:today", "b:today", "a:today", "b:today", "a:settings"]);
  });

  it("removes one subscription of a listener subscribed twice", () => {
    let n = 0;
    const listener = () => n++;
    const stop = subscribe(listener);
    subscribe(listener);
    stop();
    updateState({});
    expect(n).toBe(1);
  });

  const cases: Array<[string, Partial<AppState>, boolean]> = [
    ["address and key", { baseUrl: "https://x.example", apiKey: "k" }, true],
    ["no key", { baseUrl: "https://x.example", apiKey: null }, false],
    ["empty key", { baseUrl: "https://x.example", apiKey: "" }, false],
    ["empty address", { baseUrl: "", apiKey: "k" }, false],
    ["refused key", { baseUrl: "https://x.example", apiKey: "k", connected: false }, false],
  ];
  it.each(cases)("isConnected / getConnection: %s", (_name, patch, expected) => {
    updateState(patch);
    expect(isConnected()).toBe(expected);
    expect(getConnection()).toEqual(expected ? { baseUrl: "https://x.example", apiKey: "k" } : null);
  });

  it("takes the zone of the organisation once one is set", () => {
    updateState({ organization: { id: "o", name: "O", timezone: "America/New_York" } });
    expect(orgTimeZone()).toBe("America/New_York");
  });
});
