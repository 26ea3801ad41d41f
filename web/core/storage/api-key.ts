import { isNativeShell } from "../desktop/device";
import { apiKeyCommands } from "../desktop/shell-commands";
import { getStoreBackend, type StoreBackend } from "./store-backend";

// Without the shell there is no secure store: the key lives for the page only.
let memoryKey: string | null = null;

function asError(failure: unknown): Error {
  if (failure instanceof Error) return failure;
  return new Error(typeof failure === "string" ? failure : String(failure));
}

/** `unlock`: read for the user's own action, which may ask to unlock the keyring. */
export async function loadApiKey({ unlock = false }: { unlock?: boolean } = {}): Promise<string | null> {
  if (!isNativeShell) return memoryKey;
  try {
    const key = await apiKeyCommands.get(unlock);
    return typeof key === "string" ? key : null;
  } catch (failure) {
    throw asError(failure);
  }
}

export async function saveApiKey(apiKey: string): Promise<void> {
  if (!isNativeShell) {
    memoryKey = apiKey;
    return;
  }
  try {
    await apiKeyCommands.set(apiKey);
  } catch (failure) {
    throw asError(failure);
  }
}

export async function deleteApiKey(): Promise<void> {
  if (!isNativeShell) {
    memoryKey = null;
    return;
  }
  try {
    await apiKeyCommands.delete();
  } catch (failure) {
    throw asError(failure);
  }
}

/**
 * Moves a key that an older store file kept in clear into the secure store.
 * Gives the key when the file had one, else undefined.
 */
export async function migrateApiKey(): Promise<string | undefined> {
  const store = await getStoreBackend();
  const found = await store.get("apiKey");
  if (found === undefined) return undefined;
  if (typeof found !== "string" || found === "") {
    await deleteStoredCopy(store);
    return undefined;
  }
  try {
    await saveApiKey(found);
  } catch (failure) {
    console.warn("set_api_key fehlgeschlagen", failure);
    return found;
  }
  await deleteStoredCopy(store);
  return found;
}

// The secure store has the key by now (or there was none): a copy left in the file is
// tried again at the next boot and must not stop this one.
async function deleteStoredCopy(store: StoreBackend): Promise<void> {
  try {
    await store.delete("apiKey");
  } catch (failure) {
    console.warn("store.delete fehlgeschlagen", failure);
  }
}

export const keyUnreadableText =
  "Der Schlüsselbund ist gerade nicht erreichbar – der API-Key kann nicht gelesen werden.";

export const keyLockedText =
  "Der Schlüsselbund ist gesperrt – der API-Key kann nicht gelesen werden. Die nächste Stempelung oder das Öffnen des Fensters fragt nach dem Entsperren; bis dahin warten die Buchungen.";

// The shell's failure text of get_api_key when the item is there but its keyring stays locked
// (also when the unlock prompt was dismissed).
const lockedFailure = "the keyring that holds the secret is locked";

/** Whether a failed read found the key's keyring locked (rather than out of reach). */
export function isKeyringLocked(failure: unknown): boolean {
  return failure instanceof Error && failure.message.includes(lockedFailure);
}

export interface KeyRead {
  apiKey: string | null;
  /** The secure store failed: whether a key is there is unknown, not "none". */
  unreadable: boolean;
  /** With `unreadable`: its keyring is locked. */
  locked: boolean;
}

/** The key for this page life: the moved one, else the secure store's (null when it cannot be read). */
export async function loadApiKeyAfterMigration(): Promise<KeyRead> {
  const moved = await migrateApiKey();
  if (moved !== undefined) return { apiKey: moved, unreadable: false, locked: false };
  try {
    return { apiKey: await loadApiKey(), unreadable: false, locked: false };
  } catch (failure) {
    console.warn("get_api_key fehlgeschlagen", failure);
    return { apiKey: null, unreadable: true, locked: isKeyringLocked(failure) };
  }
}

export function resetApiKeyForTests(): void {
  memoryKey = null;
}
