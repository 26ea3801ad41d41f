import { api } from "../server/api";
import { newUuid } from "../desktop/device";
import type { Punch, PunchResponse, PunchType, Status, SyncResponse } from "../server/records";
import { initialSnapshot, rejectText, validatePunch } from "../clock/snapshot";
import { getConnection, getState, orgTimeZone, punchesWaitForKey, updateState } from "../app-state/app-state";
import { chosenProjectId } from "../app-state/settings";
import {
  addPunch,
  ask,
  currentClock,
  isCurrent,
  nextSyncBatch,
  take,
  waitingCount,
  type Ticket,
} from "./ledger";
import { refreshStatus } from "./server-status";

export const prePunchStatusTimeoutMs = 2_000;

// One punch and one upload at a time; neither excludes the other.
let punchInFlight = false;
let syncInFlight = false;
// The punch whose own post is open. It waits in the queue meanwhile; uploads leave it out,
// so that it is never on its way twice at once.
let postingId: string | null = null;

/** Whether a punch runs now: another one started meanwhile would return at once. */
export function isPunchRunning(): boolean {
  return punchInFlight;
}

/** What became of a punch asked for: made (shown, and posted or queued), refused on the device, or not made. */
export type PunchOutcome =
  | { readonly made: true }
  | { readonly made: false; readonly refusal: string | null };

const notMade: PunchOutcome = { made: false, refusal: null };

// No connection to send with, but its key is in a locked keyring: the punch is made and waits.
function waitsForKey(): boolean {
  return getConnection() === null && punchesWaitForKey() && !getState().replacing;
}

/**
 * Makes one punch, stamped `at` (the user's click; now when omitted): checked on the device,
 * written into the queue and shown once the store file holds it, then posted, or left waiting
 * when the server cannot take it now or the key's keyring is locked. Never rejects; the state
 * tells the outcome, and so does the answer. The user's punches come through the one line of
 * `connection/punch-line.ts`.
 */
export async function submitPunch(type: PunchType, projectId?: string | null, at: Date = new Date()): Promise<PunchOutcome> {
  if ((getConnection() === null && !waitsForKey()) || punchInFlight) return notMade;
  punchInFlight = true;
  updateState({ busy: true, error: null });
  try {
    return await runPunch(type, projectId, at);
  } finally {
    punchInFlight = false;
    updateState({ busy: false });
  }
}

// An omitted (undefined) project means the default one; null means no project.
async function runPunch(type: PunchType, projectArg: string | null | undefined, at: Date): Promise<PunchOutcome> {
  // No ticket while the key's keyring is locked: the punch waits for the key like an offline one.
  const ticket = ask();
  const identity = ticket?.identity ?? (waitsForKey() ? getState().connectionId : null);
  if (identity === null) return notMade;
  let online = ticket !== null && getState().online;
  if (ticket !== null && online && waitingCount() === 0) {
    const check = await statusCheck(ticket);
    if (check === "stop") return notMade;
    if (check === "offline") online = false;
  }
  if (!isCurrent({ identity })) return notMade;

  const zone = orgTimeZone();
  const state = getState();
  const snapshot = currentClock() ?? initialSnapshot(zone, at);
  const project =
    projectArg !== undefined
    ? projectArg
    : type === "clock_in"
      ? chosenProjectId(state)
      : snapshot.projectId;
  const punch: Punch = { clientId: newUuid(), type, at: at.toISOString(), projectId: project ?? null };

  const verdict = validatePunch(snapshot, punch, zone);
  if (verdict.reject !== null) {
    const refusal = rejectText(verdict.reject);
    updateState({ error: refusal });
    return { made: false, refusal };
  }
  const behind = !online || waitingCount() > 0;
  // A punch posted at once waits in the queue too: uploads leave it out meanwhile.
  if (!behind) postingId = punch.clientId;
  try {
    const added = await addPunch(punch, { identity });
    if (!added.added) return notMade;
    if (behind || ticket === null || !isCurrent(ticket)) {
      void syncQueue();
      return { made: true };
    }
    await postPunch(ticket, punch);
    return { made: true };
  } finally {
    if (postingId === punch.clientId) postingId = null;
  }
}

// The status read before a punch, so that the punch is tested against the server's fresh
// picture: "stop" when the key was refused or the connection changed, "offline" when the punch
// goes on without the server's word.
async function statusCheck(ticket: Ticket): Promise<"taken" | "offline" | "stop"> {
  let status: Status;
  try {
    status = await api.status(ticket.connection, prePunchStatusTimeoutMs);
  } catch (failure) {
    const outcome = await take(ticket, { punches: [], failure }, "check");
    if (!outcome.current || outcome.noVerdict === "access") return "stop";
    return "offline";
  }
  return (await take(ticket, { status }, "check")).current ? "taken" : "stop";
}

// The punch is in the file's queue before it is posted and leaves it on the server's verdict,
// so that no end of the process loses a punch the clock already shows. The server takes a
// clientId once, so a punch posted and then uploaded again after a restart is not doubled.
async function postPunch(ticket: Ticket, punch: Punch): Promise<void> {
  let answer: PunchResponse;
  try {
    answer = await api.punch(ticket.connection, punch);
  } catch (failure) {
    const outcome = await take(ticket, { punches: [punch], failure }, "post");
    if (outcome.current && outcome.refusedWithoutStatus) void refreshStatus();
    return;
  }
  // The post's answer is the verdict on the punch posted, whichever clientId it names.
  const result = { ...answer.result, clientId: punch.clientId };
  const outcome = await take(ticket, { punches: [punch], results: [result], status: answer.status }, "post");
  if (outcome.current) updateState({ lastSyncAt: new Date().toISOString() });
}

function sameBatch(a: readonly Punch[], b: readonly Punch[]): boolean {
  return a.length === b.length && a.every((p, i) => p.clientId === b[i].clientId);
}

/** Uploads the queue oldest first in batches, then reads the status. Never rejects. */
export async function syncQueue(): Promise<void> {
  const first = ask();
  if (first === null || syncInFlight) return;
  syncInFlight = true;
  try {
    let batch = nextSyncBatch(postingId);
    while (batch.length > 0) {
      // A disconnect or a new connection during the run ends it.
      const ticket = ask();
      if (ticket === null || ticket.identity !== first.identity) return;
      let answer: SyncResponse;
      try {
        answer = await api.sync(ticket.connection, batch);
      } catch (failure) {
        const outcome = await take(ticket, { punches: batch, failure }, "upload");
        if (!outcome.current) return;
        if (outcome.narrow) {
          // One refusal for a whole batch: its first punch goes alone, so that the refusal
          // lands on the punch it is about and holds no punch behind it.
          batch = nextSyncBatch(postingId, 1);
          continue;
        }
        // A refused punch leaves the queue like an answered one; the rest goes on.
        if (!outcome.refusedWithoutStatus) return;
        batch = nextSyncBatch(postingId);
        continue;
      }
      const outcome = await take(ticket, { punches: batch, results: answer.results, status: answer.status }, "upload");
      if (!outcome.current) return;
      const next = nextSyncBatch(postingId);
      if (sameBatch(next, batch)) break;
      batch = next;
    }
    const ticket = ask();
    if (ticket === null || ticket.identity !== first.identity) return;
    let status: Status;
    try {
      status = await api.status(ticket.connection);
    } catch (failure) {
      await take(ticket, { punches: [], failure }, "upload");
      return;
    }
    if ((await take(ticket, { status }, "upload")).current) updateState({ lastSyncAt: new Date().toISOString() });
  } finally {
    syncInFlight = false;
  }
}

export function resetPunchFlagsForTests(): void {
  punchInFlight = false;
  syncInFlight = false;
  postingId = null;
}
