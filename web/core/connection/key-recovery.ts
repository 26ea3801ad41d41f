import { loadApiKey } from "../storage/api-key";
import { getState, updateState } from "../app-state/app-state";
import { loadProjects } from "../punches/server-status";
import { pushTrayState } from "../app-state/tray";

let reading = false;
// The keyring asked the user to unlock it and the key still could not be read: it asks
// again only once the user acts again (a punch, the window shown), never on the focus
// that its own prompt hands back.
let askedInVain = false;

/** The user acted (a punch, the window shown): the next read may ask to unlock once more. */
export function keyReadAskedByUser(): void {
  askedInVain = false;
}

/**
 * While the stored connection's key could not be read, reads it again: the key
 * (or the word that there is none) takes the place of the unknown. A failure leaves
 * everything as it was for the next try. Only a read for the user's own action
 * (`byUser`) may ask to unlock the keyring. Never rejects.
 */
export async function readUnreadableKey(byUser = false): Promise<void> {
  if (!getState().keyUnreadable || reading) return;
  reading = true;
  const unlock = byUser && !askedInVain;
  try {
    const apiKey = await loadApiKey({ unlock });
    // A connection stored or removed in the meantime brought its own answer.
    if (!getState().keyUnreadable) return;
    updateState({ apiKey, keyUnreadable: false });
    await pushTrayState();
    if (apiKey !== null) void loadProjects();
  } catch (failure) {
    if (unlock) askedInVain = true;
    console.warn("get_api_key fehlgeschlagen", failure);
  } finally {
    reading = false;
  }
}

export function resetKeyRecoveryForTests(): void {
  reading = false;
  askedInVain = false;
}
