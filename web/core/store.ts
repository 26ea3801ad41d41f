import { loadApiKeyAfterMigration } from "./api-key";
import { getStoreBackend } from "./store-backend";
import { defaultSettings, makeStoredDefaults, storedKeys, type StoredKey, type StoredState } from "./stored-state";

export interface LoadedState extends StoredState {
  apiKey: string | null;
}

/** Reads every stored key in key-list order; null and missing read as the default. */
export async function loadStoredState(): Promise<LoadedState> {
  const store = await getStoreBackend();
  const result = makeStoredDefaults() as unknown as Record<StoredKey, unknown>;
  for (const key of storedKeys) {
    const value = await store.get(key);
    if (value !== null && value !== undefined) result[key] = value;
  }
  const loaded = result as unknown as StoredState;
  const stored = loaded.settings as unknown;
  loaded.settings = {
    ...defaultSettings,
    ...(typeof stored === "object" && stored !== null ? (stored as object) : {}),
  };
  const apiKey = await loadApiKeyAfterMigration();
  return { ...loaded, apiKey };
}

export async function saveStored<K extends StoredKey>(key: K, value: StoredState[K]): Promise<void> {
  const store = await getStoreBackend();
  await store.set(key, value);
}

/** Writes the patch's stored keys one after another in key-list order; anything else is ignored. */
export async function saveStoredKeys(patch: Partial<StoredState> & Record<string, unknown>): Promise<void> {
  for (const key of storedKeys) {
    if (Object.prototype.hasOwnProperty.call(patch, key)) {
      await saveStored(key, patch[key] as StoredState[typeof key]);
    }
  }
}
