import { loadApiKeyAfterMigration } from "./api-key";
import { getStoreBackend, type StoreBackend } from "./store-backend";
import { readStoredValue } from "./stored-shapes";
import { keepUnreadable, keepWholeAsEarlier, putBackUnreadable, unreadableOf, withUnreadable } from "./stored-unread";
import { makeStoredDefaults, storedKeys, type StoredKey, type StoredState } from "./stored-state";

export interface LoadedState extends StoredState {
  apiKey: string | null;
  /** A server address is stored but the secure store could not be read. */
  keyUnreadable: boolean;
  /** With `keyUnreadable`: the keyring is locked. */
  keyLocked: boolean;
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
  const { apiKey, unreadable, locked } = await loadApiKeyAfterMigration();
  const keyUnreadable = unreadable && typeof loaded.baseUrl === "string" && loaded.baseUrl !== "";
  return { ...loaded, apiKey, keyUnreadable, keyLocked: keyUnreadable && locked };
}

/**
 * Sets one key with what this version could not read of it put back, worked out when the set
 * goes to the store. A list whose stored value was no list at all (an object, a text) keeps that
 * value in the file as it was, as the key's earlier value (the file then names the key twice),
 * where the store can keep one: the shell's file store. Elsewhere it goes after the app's own.
 */
function setStored(store: StoreBackend, key: StoredKey, value: unknown): Promise<void> {
  const isList = key === "queue" || key === "rejected";
  if (isList && Array.isArray(value) && store.setKeepingEarlier !== undefined && "whole" in unreadableOf(key)) {
    const before = unreadableOf(key);
    keepWholeAsEarlier(key);
    return store.setKeepingEarlier(key, withUnreadable(key, value)).catch((failure: unknown) => {
      putBackUnreadable(key, before);
      throw failure;
    });
  }
  return store.set(key, withUnreadable(key, value));
}

export async function saveStored<K extends StoredKey>(key: K, value: StoredState[K]): Promise<void> {
  const store = await getStoreBackend();
  await setStored(store, key, value);
}

/**
 * Sets the patch's keys (in key-list order) and asks for the disk write at once, all back to back:
 * the shell takes them in order, so the write carries every value. Resolves once the file holds
 * them; a failed set or write fails it. `dropEarlier` names keys whose earlier values in the file
 * (a key the file gives twice) go too: the key is deleted before it is set.
 */
export function saveStoredDurably(
  patch: Partial<StoredState>,
  options: { dropEarlier?: readonly StoredKey[] } = {},
): Promise<void> {
  const backend = getStoreBackend();
  const steps: Promise<unknown>[] = [];
  for (const key of storedKeys) {
    if (!Object.prototype.hasOwnProperty.call(patch, key)) continue;
    if (options.dropEarlier?.includes(key)) steps.push(backend.then((store) => store.delete(key)));
    const value = patch[key];
    steps.push(backend.then((store) => setStored(store, key, value)));
  }
  steps.push(backend.then((store) => store.save?.()));
  const all = Promise.all(steps).then(() => undefined);
  for (const step of steps) step.catch(() => undefined);
  return all;
}

/**
 * `saveStoredDurably` for a list that grows by one element at its end: the store appends it (the
 * list does not cross to the shell again) where it can, else the whole list is set. The other
 * keys of the patch are set beside it, then the disk write is asked for. `listed` is called as
 * soon as the store holds the element, before the write's answer (the write asked for before
 * then carries it).
 */
export function appendStoredDurably(
  key: "queue" | "rejected",
  element: unknown,
  whole: unknown[],
  patch: Partial<StoredState> = {},
  listed?: () => void,
): Promise<void> {
  const backend = getStoreBackend();
  // Issued as every other write is, in the order of the calls: the shell takes them so. A stored
  // value that is no list (read as unreadable) goes through a set of the whole list.
  const inList = backend.then((store) =>
    !("whole" in unreadableOf(key)) && store.append !== undefined
      ? store.append(key, element).then(
          () => true,
          () => false,
        )
      : setStored(store, key, whole).then(() => true),
  );
  inList.then(
    (held) => {
      if (held) listed?.();
    },
    () => undefined,
  );
  const steps: Promise<unknown>[] = [inList];
  for (const k of storedKeys) {
    if (k === key || !Object.prototype.hasOwnProperty.call(patch, k)) continue;
    const value = patch[k];
    steps.push(backend.then((store) => setStored(store, k, value)));
  }
  steps.push(backend.then((store) => store.save?.()));
  for (const step of steps) step.catch(() => undefined);
  return Promise.all(steps).then(async ([appended]) => {
    // The store held no list after all: the whole list, and the write again.
    if (appended === false) await saveStoredDurably({ ...patch, [key]: whole });
  });
}

/** Writes the patch's stored keys one after another in key-list order; anything else is ignored. */
export async function saveStoredKeys(patch: Partial<StoredState> & Record<string, unknown>): Promise<void> {
  for (const key of storedKeys) {
    if (Object.prototype.hasOwnProperty.call(patch, key)) {
      await saveStored(key, patch[key] as StoredState[typeof key]);
    }
  }
}
