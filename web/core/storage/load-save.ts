import { loadApiKeyAfterMigration } from "./api-key";
import { getStoreBackend } from "./store-backend";
import { readStoredValue } from "./stored-shapes";
import { keepUnreadable, withUnreadable } from "./stored-unread";
import { makeStoredDefaults, storedKeys, type StoredKey, type StoredState } from "./stored-state";

export interface LoadedState extends StoredState {
  apiKey: string | null;
  /** A server address is stored but the secure store could not be read. */
  keyUnreadable: boolean;
}

/**
 * Reads every stored key in key-list order; null, missing and a value of the wrong shape read
 * as the default (lists keep their elements that have the right shape). What cannot be read of
 * the queue, the rejected punches and the settings goes back into the file with their writes.
 */
export async function loadStoredState(): Promise<LoadedState> {
  const store = await getStoreBackend();
  const result = makeStoredDefaults() as unknown as Record<StoredKey, unknown>;
  for (const key of storedKeys) {
    const value = await store.get(key);
    keepUnreadable(key, value, store.shadowed?.(key));
    if (value === null || value === undefined) continue;
    const taken = readStoredValue(key, value);
    if (taken !== undefined) result[key] = taken;
  }
  const loaded = result as unknown as StoredState;
  const { apiKey, unreadable } = await loadApiKeyAfterMigration();
  const keyUnreadable = unreadable && typeof loaded.baseUrl === "string" && loaded.baseUrl !== "";
  return { ...loaded, apiKey, keyUnreadable };
}

export async function saveStored<K extends StoredKey>(key: K, value: StoredState[K]): Promise<void> {
  const store = await getStoreBackend();
  await store.set(key, withUnreadable(key, value));
}

/** A write in its two steps: `held` once the store holds the value, `written` once it is on disk. */
export interface StagedWrite {
  held: Promise<void>;
  written: Promise<void>;
}

/**
 * Sets the key and asks for the disk write at once, without waiting for the set's answer: the
 * shell takes the two in order, so the write carries the value. A failed set fails both steps.
 */
export function saveStoredStaged<K extends StoredKey>(key: K, value: StoredState[K]): StagedWrite {
  const stored = withUnreadable(key, value);
  const backend = getStoreBackend();
  const held = backend.then((store) => store.set(key, stored));
  const saved = backend.then((store) => store.save?.());
  const written = held.then(() => saved);
  // Whoever waits for `held` only must not leave the disk write's failure unhandled; a caller
  // that waits for `written` still gets it.
  saved.catch(() => undefined);
  written.catch(() => undefined);
  return { held, written };
}

/** Sets the key and waits until the store has it on disk (a failed write fails this call). */
export function saveStoredNow<K extends StoredKey>(key: K, value: StoredState[K]): Promise<void> {
  return saveStoredStaged(key, value).written;
}

/** Writes the patch's stored keys one after another in key-list order; anything else is ignored. */
export async function saveStoredKeys(patch: Partial<StoredState> & Record<string, unknown>): Promise<void> {
  for (const key of storedKeys) {
    if (Object.prototype.hasOwnProperty.call(patch, key)) {
      await saveStored(key, patch[key] as StoredState[typeof key]);
    }
  }
}
