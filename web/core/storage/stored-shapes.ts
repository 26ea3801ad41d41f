import { ClockSnapshotSchema } from "../clock/snapshot";
import { EmployeeSchema, OrganizationSchema, ProjectSchema, PunchSchema } from "../server/records";
import { z } from "../server/records/zod";
import {
  defaultSettings,
  RejectedPunchSchema,
  type Settings,
  type StoredKey,
  type StoredState,
} from "./stored-state";

// The store file is the user's to damage: every value is checked against its key's shape
// before the document takes it. A value of the wrong shape reads as the key's default; a
// list keeps each element that has its shape, so one bad element costs no others.

const nullableText = z.nullable(z.string());

const settingsFields: { readonly [F in keyof Settings]: z.ZodMiniType<Settings[F]> } = {
  autostart: z.boolean(),
  alwaysOnTop: z.boolean(),
  lastProjectId: nullableText,
  theme: z.enum(["system", "dark", "light"]),
};

/**
 * How a key's stored value is checked: a list element by element, the settings field by
 * field, anything else whole (null never reaches the check; it reads as the default).
 */
type StoredShape<T> = [T] extends [readonly (infer E)[]]
  ? { readonly element: z.ZodMiniType<E> }
  : [T] extends [Settings]
    ? { readonly fields: typeof settingsFields }
    : { readonly whole: z.ZodMiniType<NonNullable<T>> };

// One shape for every stored key: a key added to StoredState without one does not compile.
const storedShapes: { readonly [K in StoredKey]: StoredShape<StoredState[K]> } = {
  baseUrl: { whole: z.string() },
  employee: { whole: EmployeeSchema },
  organization: { whole: OrganizationSchema },
  projects: { element: ProjectSchema },
  queue: { element: PunchSchema },
  settings: { fields: settingsFields },
  clock: { whole: ClockSnapshotSchema },
  rejected: { element: RejectedPunchSchema },
};

type AnyStoredShape = (typeof storedShapes)[StoredKey];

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
  const shape: AnyStoredShape = storedShapes[key];
  if (!("element" in shape) || !Array.isArray(value)) return [];
  return value.filter((item) => !shape.element.safeParse(item).success);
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
  const shape: AnyStoredShape = storedShapes[key];
  if ("fields" in shape) return readStoredSettings(value);
  if ("element" in shape) {
    return Array.isArray(value) ? value.filter((item) => shape.element.safeParse(item).success) : undefined;
  }
  return shape.whole.safeParse(value).success ? value : undefined;
}
