import { unknownSettingsFields, unreadableElements } from "./stored-shapes";
import type { StoredKey } from "./stored-state";

// What the store holds that this version cannot read: queued and rejected punches of another
// shape (a newer version's record, a downgrade, a hand edit) and settings fields it does not
// know. They stay out of the state, and every write of their key takes them back into the
// file, so loading and writing never remove them; only emptying a list on purpose does.

type ListKey = "queue" | "rejected";

let elements: Record<ListKey, unknown[]> = { queue: [], rejected: [] };
let settingsFields: Record<string, unknown> = {};

function isListKey(key: StoredKey): key is ListKey {
  return key === "queue" || key === "rejected";
}

/** Notes what of a value just read from the store this version cannot read. */
export function keepUnreadable(key: StoredKey, value: unknown): void {
  if (isListKey(key)) elements[key] = unreadableElements(key, value);
  else if (key === "settings") settingsFields = unknownSettingsFields(value);
}

/** The value to write for a key: the app's own value with what it could not read put back. */
export function withUnreadable(key: StoredKey, value: unknown): unknown {
  if (isListKey(key) && Array.isArray(value) && elements[key].length > 0) return [...value, ...elements[key]];
  if (key === "settings" && typeof value === "object" && value !== null && Object.keys(settingsFields).length > 0) {
    return { ...value, ...settingsFields };
  }
  return value;
}

/** The list is emptied on purpose (a disconnect, a new connection): the unreadable go with it. */
export function forgetUnreadable(key: ListKey): void {
  elements[key] = [];
}

/** What the list holds that this version cannot read, to put back with `putBackUnreadable`. */
export function unreadableOf(key: ListKey): readonly unknown[] {
  return elements[key];
}

/** Undoes `forgetUnreadable` when emptying the list could not be carried through. */
export function putBackUnreadable(key: ListKey, list: readonly unknown[]): void {
  elements[key] = [...list];
}

/** How many queued punches the store holds that this version cannot read (and never uploads). */
export function unreadableQueued(): number {
  return elements.queue.length;
}

export function resetUnreadableForTests(): void {
  elements = { queue: [], rejected: [] };
  settingsFields = {};
}
