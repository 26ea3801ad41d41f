import { useSyncExternalStore } from "react";
import type { Connection } from "../server/api";
import type { Employee, Organization, Project, Punch, WorkLocation } from "../server/records";
import type { ClockSnapshot } from "../clock/snapshot";
import { usableTimeZone } from "../clock/day-math";
import { defaultSettings, type RejectedPunch, type Settings } from "../storage/stored-state";

export type AppTab = "clock" | "today" | "settings";

/** A new connection (by link or typed key) that waits for the user's word before it replaces the current one. */
export interface ReplaceQuestion {
  by: "link" | "key";
  fromUrl: string;
  fromName: string | null;
  /** The address that was contacted. */
  toUrl: string;
  /** The address the server's answer names, when it is another. */
  answerUrl: string | null;
  toName: string | null;
}

/** The one application state; replaced by a shallow merge on every update. */
export interface AppState {
  booted: boolean;
  tab: AppTab;
  baseUrl: string | null;
  apiKey: string | null;
  /** A connection is stored but its key could not be read from the secure store. */
  keyUnreadable: boolean;
  /** With `keyUnreadable`: the key's keyring is locked (rather than out of reach); punches wait for its unlock. */
  keyLocked: boolean;
  connected: boolean;
  employee: Employee | null;
  organization: Organization | null;
  projects: Project[];
  workLocations: WorkLocation[] | null;
  clock: ClockSnapshot | null;
  queue: Punch[];
  rejected: RejectedPunch[];
  settings: Settings;
  online: boolean;
  busy: boolean;
  lastSyncAt: string | null;
  clockOffsetSeconds: number | null;
  error: string | null;
  replaceQuestion: ReplaceQuestion | null;
  /**
   * The identity of the connection the state holds: a new one for every connection stored (a new
   * link or a new key, even to the same server and employee) and for a disconnect. An answer is
   * taken only under the identity it was asked with (`punches/ledger.ts`).
   */
  connectionId: number;
  /** From the user's "Verbinden" on a replace question until the new connection is stored: no request starts. */
  replacing: boolean;
}

export type StatePatch = Partial<AppState> | ((current: AppState) => Partial<AppState>);

function browserOnline(): boolean {
  if (typeof navigator === "undefined" || typeof navigator.onLine !== "boolean") return true;
  return navigator.onLine;
}

export function initialAppState(): AppState {
  return {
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
    settings: { ...defaultSettings },
    online: browserOnline(),
    busy: false,
    lastSyncAt: null,
    clockOffsetSeconds: null,
    error: null,
    replaceQuestion: null,
    connectionId: 1,
    replacing: false,
  };
}

let current: AppState = initialAppState();
let listeners: Array<() => void> = [];

export function getState(): AppState {
  return current;
}

/** Makes the new state current at once, then calls every subscriber in subscription order. */
export function updateState(patch: StatePatch): void {
  const fields = typeof patch === "function" ? patch(current) : patch;
  current = { ...current, ...fields };
  for (const listener of listeners.slice()) listener();
}

export function subscribe(listener: () => void): () => void {
  // Wrapped so that the same function subscribed twice is removed one at a time.
  const entry = () => listener();
  listeners.push(entry);
  return () => {
    listeners = listeners.filter((l) => l !== entry);
  };
}

export function useAppState(): AppState {
  return useSyncExternalStore(subscribe, getState, getState);
}

function nonEmpty(value: string | null): value is string {
  return typeof value === "string" && value !== "";
}

export function isConnected(state: AppState = current): boolean {
  return nonEmpty(state.baseUrl) && nonEmpty(state.apiKey) && state.connected;
}

/**
 * A stored connection whose key sits in a locked keyring: punches are taken and wait, as
 * offline ones do, until the key can be read.
 */
export function punchesWaitForKey(state: AppState = current): boolean {
  return state.keyUnreadable && state.keyLocked && nonEmpty(state.baseUrl) && state.connected;
}

/** The connection requests go to now; none while a connection is being replaced. */
export function getConnection(): Connection | null {
  const s = current;
  if (!isConnected(s) || s.replacing) return null;
  return { baseUrl: s.baseUrl as string, apiKey: s.apiKey as string };
}

/** The zone punches are made and days counted in; a zone the day math cannot use gives the default. */
export function orgTimeZone(state: AppState = current): string {
  return usableTimeZone(state.organization?.timezone);
}

/** Test hook: back to the state of a freshly loaded page, without subscribers. */
export function resetStateForTests(): void {
  current = initialAppState();
  listeners = [];
}
