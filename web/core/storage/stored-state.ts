import { PunchTypeSchema, type Employee, type Organization, type Project, type Punch } from "../server/records";
import { z } from "../server/records/zod";
import type { ClockSnapshot } from "../clock/snapshot";

/** A punch that the server refused; `reason` is the server's word as it came. */
export const RejectedPunchSchema = z.object({
  clientId: z.string(),
  type: PunchTypeSchema,
  at: z.string(),
  reason: z.string(),
});

export type RejectedPunch = z.infer<typeof RejectedPunchSchema>;

export type Theme = "system" | "dark" | "light";

export interface Settings {
  autostart: boolean;
  alwaysOnTop: boolean;
  lastProjectId: string | null;
  theme: Theme;
}

export const defaultSettings: Readonly<Settings> = Object.freeze({
  autostart: false,
  alwaysOnTop: false,
  lastProjectId: null,
  theme: "system",
});

/** The keys that survive a restart (the API key lives in the secure store, never here). */
export interface StoredState {
  baseUrl: string | null;
  employee: Employee | null;
  organization: Organization | null;
  projects: Project[];
  queue: Punch[];
  settings: Settings;
  clock: ClockSnapshot | null;
  rejected: RejectedPunch[];
}

export type StoredKey = keyof StoredState;

export const storedKeys: readonly StoredKey[] = Object.freeze([
  "baseUrl",
  "employee",
  "organization",
  "projects",
  "queue",
  "settings",
  "clock",
  "rejected",
] as const);

export function makeStoredDefaults(): StoredState {
  return {
    baseUrl: null,
    employee: null,
    organization: null,
    projects: [],
    queue: [],
    settings: { ...defaultSettings },
    clock: null,
    rejected: [],
  };
}

/** Frozen so that no caller can change the defaults that every load starts from. */
export const storedDefaults: Readonly<StoredState> = Object.freeze(makeStoredDefaults());
