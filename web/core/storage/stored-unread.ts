import { unknownSettingsFields, unreadableElements } from "./stored-shapes";
import type { StoredKey } from "./stored-state";

// What the store holds that this version cannot read: queued and rejected punches of another
// shape (a newer version's record, a downgrade, a hand edit), a list that is no list, a list
// given a second time in the file, and settings fields it does not know. They stay out of the
// state, and every write of their key takes them back into the file, so loading and writing
// never remove them; only emptying a list on purpose does.

type ListKey = "queue" | "rejected";

/** What a stored list holds that this version cannot read. */
export interface UnreadablePart {
  /** Elements of the wrong shape. */
  readonly elements: readonly unknown[];
  /** The stored value when it is no list at all (an object, a text): it goes back as it was. */
  readonly whole?: unknown;
  /**
   * Earlier values of the key in the file (a key given twice): the shell keeps them in the file
   * by itself; they are counted here only.
   */
  readonly shadowed: readonly unknown[];
}

const nothing: UnreadablePart = { elements: [], shadowed: [] };

let parts: Record<ListKey, UnreadablePart> = { queue: nothing, rejected: nothing };
let settingsFields: Record<string, unknown> = {};

function isListKey(key: StoredKey): key is ListKey {
  return key === "queue" || key === "rejected";
}

/**
 * Notes what of a value just read from the store this version cannot read; `shadowed` are the
 * key's earlier values in the file, when it names the key more than once.
 */
export function keepUnreadable(key: StoredKey, value: unknown, shadowed: readonly unknown[] = []): void {
  if (isListKey(key)) {
    const whole = value === null || value === undefined || Array.isArray(value) ? {} : { whole: value };
    parts[key] = { elements: unreadableElements(key, value), shadowed: [...shadowed], ...whole };
  } else if (key === "settings") settingsFields = unknownSettingsFields(value);
}

/** The value to write for a key: the app's own value with what it could not read put back. */
export function withUnreadable(key: StoredKey, value: unknown): unknown {
  if (isListKey(key) && Array.isArray(value)) {
    const part = parts[key];
    const kept = [...value, ...part.elements];
    if (!("whole" in part)) return part.elements.length > 0 ? kept : value;
    // Nothing of the app's own to keep beside it: the value goes back exactly as it was read.
    return kept.length === 0 ? part.whole : [...kept, part.whole];
  }
  if (key === "settings" && typeof value === "object" && value !== null && Object.keys(settingsFields).length > 0) {
    return { ...value, ...settingsFields };
  }
  return value;
}

/**
 * The list is emptied on purpose (a disconnect, a new connection): the unreadable go with it.
 * Earlier values of a key given twice are not the document's to write; the file keeps them.
 */
export function forgetUnreadable(key: ListKey): void {
  parts[key] = nothing;
}

/**
 * The stored value that was no list is kept in the file as the key's earlier value from now on
 * (the store was told so with the set that follows): it counts as such, and the app's own list
 * no longer carries it.
 */
export function keepWholeAsEarlier(key: ListKey): void {
  const part = parts[key];
  if (!("whole" in part)) return;
  parts[key] = { elements: part.elements, shadowed: [...part.shadowed, part.whole] };
}

/** What the list holds that this version cannot read, to put back with `putBackUnreadable`. */
export function unreadableOf(key: ListKey): UnreadablePart {
  return parts[key];
}

/** Undoes `forgetUnreadable` when emptying the list could not be carried through. */
export function putBackUnreadable(key: ListKey, part: UnreadablePart): void {
  parts[key] = part;
}

/**
 * How many queued punches the store holds that this version cannot read (and never uploads):
 * elements of the wrong shape, and the punches of a queue given a second time in the file.
 */
export function unreadableQueued(): number {
  const { elements, shadowed } = parts.queue;
  return elements.length + shadowed.reduce<number>((n, value) => n + (Array.isArray(value) ? value.length : 0), 0);
}

/** Whether the store holds queue content that cannot even be counted: a queue that is no list. */
export function unreadableQueueUncounted(): boolean {
  const part = parts.queue;
  return "whole" in part || part.shadowed.some((value) => !Array.isArray(value) && value !== null);
}

export function resetUnreadableForTests(): void {
  parts = { queue: nothing, rejected: nothing };
  settingsFields = {};
}
