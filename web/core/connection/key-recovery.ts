import { isKeyringLocked, loadApiKey } from "../storage/api-key";
import { getState, subscribe, updateState } from "../app-state/app-state";
import { loadProjects } from "../punches/server-status";
import { pushTrayState } from "../app-state/tray";

// One read of each kind at a time. A read that may ask to unlock waits for the user as long
// as the prompt stays open; a read that never asks does not wait behind it, so that a keyring
// unlocked by other means meanwhile is noticed at the next trigger.
let silentRead: Promise<void> | null = null;
let promptedRead: Promise<void> | null = null;
// The keyring asked the user to unlock it and the key still could not be read: it asks
// again only once the user acts again (a punch, the window shown), never on the focus
// that its own prompt hands back.
let askedInVain = false;

/** The user acted (a punch, the window shown): the next read may ask to unlock once more. */
export function keyReadAskedByUser(): void {
  askedInVain = false;
}

// Resolves when `run` ends or, sooner, once the key is no longer unknown, whichever read took it.
function untilReadOrKnown(run: Promise<void>): Promise<void> {
  return new Promise((done) => {
    const stop = subscribe(() => {
      if (getState().keyUnreadable) return;
      stop();
      done();
    });
    void run.finally(() => {
      stop();
      done();
    });
  });
}

async function read(unlock: boolean): Promise<void> {
  try {
    const apiKey = await loadApiKey({ unlock });
    // A connection stored or removed in the meantime brought its own answer.
    if (!getState().keyUnreadable) return;
    updateState({ apiKey, keyUnreadable: false, keyLocked: false });
    await pushTrayState();
    if (apiKey !== null) void loadProjects();
  } catch (failure) {
    if (unlock) askedInVain = true;
    console.warn("get_api_key fehlgeschlagen", failure);
    const keyLocked = isKeyringLocked(failure);
    if (getState().keyUnreadable && getState().keyLocked !== keyLocked) {
      updateState({ keyLocked });
      await pushTrayState();
    }
  }
}

function start(unlock: boolean): Promise<void> {
  const run = read(unlock).finally(() => {
    if (unlock) promptedRead = null;
    else silentRead = null;
  });
  if (unlock) promptedRead = run;
  else silentRead = run;
  return run;
}

/**
 * While the stored connection's key could not be read, reads it again: the key
 * (or the word that there is none) takes the place of the unknown. A failure leaves
 * everything as it was for the next try. Only a read for the user's own action
 * (`byUser`) may ask to unlock the keyring; it resolves once the key is known, should
 * another read take it while the prompt is still open. Never rejects.
 */
export async function readUnreadableKey(byUser = false): Promise<void> {
  if (!getState().keyUnreadable) return;
  if (!(byUser && !askedInVain)) {
    await (silentRead ?? start(false));
    return;
  }
  if (promptedRead === null) {
    // A silent read under way may take the key without asking anybody.
    if (silentRead !== null) await silentRead;
    if (!getState().keyUnreadable) return;
    if (promptedRead === null) start(true);
  }
  if (promptedRead !== null) await untilReadOrKnown(promptedRead);
}

export function resetKeyRecoveryForTests(): void {
  silentRead = null;
  promptedRead = null;
  askedInVain = false;
}
