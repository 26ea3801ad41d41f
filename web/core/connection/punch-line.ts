import { submitPunch } from "../punches/punch";
import type { PunchType } from "../server/records";
import { punchLabels } from "../clock/snapshot";
import { showNotification } from "../desktop/system-services";
import { getState, subscribe } from "../app-state/app-state";
import { keyReadAskedByUser, readUnreadableKey } from "./key-recovery";

// The user's punches, from the window's buttons and the status menu's choices alike, go through
// this one line, one at a time:
// - a choice made while a punch runs is kept and made when that punch ends; a later choice
//   replaces it, and a choice that repeats the running punch is not made again;
// - a kept choice never outlives the connection identity it was made under;
// - from "Verbinden" on a replace question until the new connection is stored no punch starts;
// - while the stored key cannot be read, a choice is the next trigger to read it;
// - a punch's time is the moment of its choice, whatever comes before it is made (an unlock
//   prompt the user answers later, a punch that runs).

/** Where a choice was made: the window's buttons or the status menu. */
export type PunchSource = "window" | "menu";

interface Choice {
  readonly type: PunchType;
  readonly source: PunchSource;
  /** The project asked for; absent means the default one. */
  readonly project: { readonly id: string | null } | null;
  readonly at: Date;
  readonly identity: number;
  readonly done: () => void;
}

let running: Choice | null = null;
let kept: Choice | null = null;
let stopWaiting: (() => void) | null = null;

/** The window is hidden (the status menu is all the user sees). */
function windowHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

async function make(choice: Choice): Promise<void> {
  running = choice;
  try {
    if (getState().keyUnreadable) {
      // A punch is the user's own act: the read may ask to unlock the keyring.
      keyReadAskedByUser();
      await readUnreadableKey(true);
    }
    // Made under a connection that is no longer the stored one: it goes with it.
    if (choice.identity !== getState().connectionId) return;
    // An absent project (undefined) is the default one.
    const outcome = await submitPunch(choice.type, choice.project === null ? undefined : choice.project.id, choice.at);
    // A refusal the window shows is also said where the user chose, when the window is hidden.
    if (outcome && !outcome.made && outcome.refusal !== null && choice.source === "menu" && windowHidden()) {
      void showNotification("Stempelung abgelehnt", `${punchLabels[choice.type]}: ${outcome.refusal}`);
    }
  } finally {
    running = null;
    choice.done();
    makeKept();
  }
}

function makeKept(): void {
  if (kept === null || running !== null) return;
  if (getState().replacing) {
    stopWaiting ??= subscribe(() => {
      if (getState().replacing) return;
      stopWaiting?.();
      stopWaiting = null;
      // Outside the state's notification that told us.
      queueMicrotask(makeKept);
    });
    return;
  }
  const next = kept;
  kept = null;
  if (next.identity !== getState().connectionId) {
    next.done();
    return;
  }
  void make(next);
}

function choose(type: PunchType, source: PunchSource, project: Choice["project"]): Promise<void> {
  return new Promise((done) => {
    const choice: Choice = { type, source, project, at: new Date(), identity: getState().connectionId, done };
    if (running !== null && running.type === type) {
      // The running punch is what the user asks for: no second one, and no earlier choice after it.
      kept?.done();
      kept = null;
      done();
      return;
    }
    if (running !== null || getState().replacing) {
      kept?.done();
      kept = choice;
      makeKept();
      return;
    }
    void make(choice);
  });
}

/** A punch chosen on the clock screen; omit `projectId` for the default project. Resolves when it is done with. */
export function submitPunchWithKey(type: PunchType, ...projectId: [] | [string | null]): Promise<void> {
  return choose(type, "window", projectId.length > 0 ? { id: projectId[0] ?? null } : null);
}

/** A punch chosen in the status menu. Resolves when it is done with. */
export function choosePunchFromMenu(type: PunchType): Promise<void> {
  return choose(type, "menu", null);
}

export function resetPunchLineForTests(): void {
  stopWaiting?.();
  stopWaiting = null;
  kept = null;
  running = null;
}
