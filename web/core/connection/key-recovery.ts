import { loadApiKey } from "../storage/api-key";
import { getState, updateState } from "../app-state/app-state";
import { loadProjects } from "../punches/server-status";
import { pushTrayState } from "../app-state/tray";

let reading = false;

/**
 * While the stored connection's key could not be read, reads it again: the key
 * (or the word that there is none) takes the place of the unknown. A failure leaves
 * everything as it was for the next try. Never rejects.
 */
export async function readUnreadableKey(): Promise<void> {
  if (!getState().keyUnreadable || reading) return;
  reading = true;
  try {
    const apiKey = await loadApiKey();
    // A connection stored or removed in the meantime brought its own answer.
    if (!getState().keyUnreadable) return;
    updateState({ apiKey, keyUnreadable: false });
    await pushTrayState();
    if (apiKey !== null) void loadProjects();
  } catch (failure) {
    console.warn("get_api_key fehlgeschlagen", failure);
  } finally {
    reading = false;
  }
}

export function resetKeyRecoveryForTests(): void {
  reading = false;
}
