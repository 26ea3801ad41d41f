import { listen } from "../desktop/bridge";
import { isNativeShell } from "../desktop/device";
import { shellStore } from "../desktop/shell-commands";
import { storedDefaults } from "./stored-state";

/** The document's view of the persisted key-value store. `get` gives undefined for a missing key. */
export interface StoreBackend {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  /**
   * Appends the value to the list the key holds, so that a long list does not cross the bridge
   * again for one element more; fails when the key holds no list.
   */
  append?(key: string, value: unknown): Promise<void>;
  /** Sets the value and keeps the key's current one in the file before it, as an earlier value. */
  setKeepingEarlier?(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  /** Writes what is set to the disk now; fails with the system's message when that fails. */
  save?(): Promise<void>;
  /**
   * The key's earlier values when the file names it more than once, as of its last `get`: the
   * store reads the last and keeps the others in the file as they were.
   */
  shadowed?(key: string): readonly unknown[];
}

export const storeFileName = "horvant.json";
export const storeAutoSaveMs = 500;
export const browserStorePrefix = "horvant:";

export async function openFileStore(): Promise<StoreBackend> {
  await shellStore.load({
    path: storeFileName,
    defaults: storedDefaults as unknown as Record<string, unknown>,
    autoSave: storeAutoSaveMs,
  });
  const shadowed = new Map<string, readonly unknown[]>();
  return {
    get: async (key) => {
      const entry = await shellStore.read(key);
      if (entry.shadowed !== undefined && entry.shadowed.length > 0) shadowed.set(key, entry.shadowed);
      else shadowed.delete(key);
      return entry.exists ? entry.value : undefined;
    },
    shadowed: (key) => shadowed.get(key) ?? [],
    set: async (key, value) => {
      await shellStore.set(key, value);
    },
    append: (key, value) => shellStore.append(key, value),
    setKeepingEarlier: (key, value) => shellStore.set(key, value, { keepEarlier: true }),
    delete: async (key) => {
      await shellStore.delete(key);
    },
    save: () => shellStore.save(),
  };
}

/**
 * Calls `handler` when the shell has written the store file after a failed write: it keeps what
 * did not reach the disk and writes it again by itself. A browser's storage has no such failures.
 */
export async function listenStoreWrittenAgain(handler: () => void): Promise<() => void> {
  if (!isNativeShell) return () => undefined;
  return listen<unknown>("store:written", () => handler());
}

export async function openBrowserStore(storage: Storage = globalThis.localStorage): Promise<StoreBackend> {
  return {
    get: async (key) => {
      const text = storage.getItem(browserStorePrefix + key);
      if (text === null) return undefined;
      try {
        return JSON.parse(text) as unknown;
      } catch {
        return undefined;
      }
    },
    set: async (key, value) => {
      storage.setItem(browserStorePrefix + key, JSON.stringify(value));
    },
    delete: async (key) => {
      storage.removeItem(browserStorePrefix + key);
    },
  };
}

let backend: Promise<StoreBackend> | null = null;

/** One backend per page life; a failure to open stays with it. */
export function getStoreBackend(): Promise<StoreBackend> {
  if (backend === null) {
    backend = isNativeShell ? openFileStore() : openBrowserStore();
    // Keep the shared promise's failure from counting as unhandled; callers see it.
    backend.catch(() => undefined);
  }
  return backend;
}

/** Test hook: forget the backend so that the next call opens a fresh one (or uses `replacement`). */
export function resetStoreBackendForTests(replacement?: StoreBackend | Promise<StoreBackend>): void {
  backend = replacement === undefined ? null : Promise.resolve(replacement);
}
