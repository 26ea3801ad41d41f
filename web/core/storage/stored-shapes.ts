import { ClockSnapshotSchema } from "../clock/snapshot";
import { EmployeeSchema, OrganizationSchema, ProjectSchema, PunchSchema } from "../server/records";
import { z } from "../server/records/zod";
import { defaultSettings, RejectedPunchSchema, type Settings, type StoredKey } from "./stored-state";

// The store file is the user's to damage: every value is checked against its key's shape
// before the document takes it. A value of the wrong shape reads as the key's default; a
// list keeps each element that has its shape, so one bad element costs no others.

const nullableText = z.nullable(z.string());

const settingsFields: { [K in keyof Settings]: z.ZodMiniType } = {
  autostart: z.boolean(),
  alwaysOnTop: z.boolean(),
  lastProjectId: nullableText,
  theme: z.enum(["system", "dark", "light"]),
};

const wholeValues: Partial<Record<StoredKey, z.ZodMiniType>> = {
  baseUrl: z.string(),
  employee: EmployeeSchema,
  organization: OrganizationSchema,
  clock: ClockSnapshotSchema,
};

const listElements: Partial<Record<StoredKey, z.ZodMiniType>> = {
  projects: ProjectSchema,
  queue: PunchSchema,
  rejected: RejectedPunchSchema,
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The stored settings over the defaults, field by field; a field of the wrong type keeps its default. */
export function readStoredSettings(stored: unknown): Settings {
  const settings: Record<string, unknown> = { ...defaultSettings };
  if (isRecord(stored)) {
    for (const [field, schema] of Object.entries(settingsFields)) {
      if (field in stored && schema.safeParse(stored[field]).success) settings[field] = stored[field];
    }
  }
  return settings as unknown as Settings;
}

/** The elements of a stored list that fail their shape check (none for other keys). */
export function unreadableElements(key: StoredKey, value: unknown): unknown[] {
  const element = listElements[key];
  if (element === undefined || !Array.isArray(value)) return [];
  return value.filter((item) => !element.safeParse(item).success);
}

/** The fields of a stored settings object that this version does not know. */
export function unknownSettingsFields(stored: unknown): Record<string, unknown> {
  if (!isRecord(stored)) return {};
  return Object.fromEntries(Object.entries(stored).filter(([field]) => !Object.hasOwn(settingsFields, field)));
}

/**
 * A stored value as its key takes it, or undefined when it has the wrong shape (the caller
 * keeps the default then). Accepted values are handed on as they were stored.
 */
export function readStoredValue(key: StoredKey, value: unknown): unknown {
  if (key === "settings") return readStoredSettings(value);
  const element = listElements[key];
  if (element !== undefined) {
    return Array.isArray(value) ? value.filter((item) => element.safeParse(item).success) : undefined;
  }
  const whole = wholeValues[key];
  return whole !== undefined && whole.safeParse(value).success ? value : undefined;
}
