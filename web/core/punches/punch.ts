import { api, ApiError, type Connection } from "../server/api";
import { newUuid } from "../desktop/device";
import { errorMessage } from "../server/error-message";
import { dequeuePunches, enqueuePunchStaged, nextSyncBatch } from "./queue";
import type { Punch, PunchResponse, PunchResult, PunchType } from "../server/records";
import { addRejected } from "./rejected";
import { showNotification } from "../desktop/system-services";
import { initialSnapshot, punchLabels, rejectText, validatePunch } from "../clock/snapshot";
import { getConnection, getState, isCurrentConnection, orgTimeZone, updateState } from "../app-state/app-state";
import { chosenProjectId } from "../app-state/settings";
import {
  accessRejected,
  applyStatus,
  isAccessRefusal,
  markOfflineOnNetworkError,
  refreshStatus,
  setClock,
} from "./server-status";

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

function nowIso(): string {
  return new Date().toISOString();
}

const saveFailedPrefix = "Speichern fehlgeschlagen: ";

/** The file holds everything again: a notice of a failed write is out of date. */
export function clearSaveFailure(): void {
  if (getState().error?.startsWith(saveFailedPrefix)) updateState({ error: null });
}

/** Reacts to a server verdict that refused a punch; applied and duplicate punches need nothing. */
export function handlePunchResult(result: PunchResult, punch?: Punch): void {
  const reason = result.rejectReason;
  if (typeof reason !== "string" || reason === "") return;
  const text = rejectText(reason);
  const type: PunchType = punch?.type ?? "clock_in";
  addRejected({ clientId: result.clientId, type, at: punch?.at ?? nowIso(), reason });
  updateState({ error: `Stempelung abgelehnt: ${text}` });
  void showNotification("Stempelung abgelehnt", `${punchLabels[type]}: ${text}`);
}

/**
 * Makes one punch: checked and applied on the device at once, then posted, or
 * queued when the server cannot take it now. Never rejects; the state tells the outcome.
 */
export async function submitPunch(type: PunchType, projectId?: string | null): Promise<void> {
  if (getConnection() === null || punchInFlight) return;
  punchInFlight = true;
  updateState({ busy: true, error: null });
  try {
    await runPunch(type, projectId);
  } catch (failure) {
    // Only a failed store write gets here; the punch is already in the queue in memory.
    updateState({ error: `${saveFailedPrefix}${errorMessage(failure)}` });
  } finally {
    punchInFlight = false;
    updateState({ busy: false });
  }
}

// An omitted (undefined) project means the default one; null means no project.
async function runPunch(type: PunchType, projectArg: string | null | undefined): Promise<void> {
  let online = getState().online;
  if (online && getState().queue.length === 0) {
    const connection = getConnection();
    if (connection === null) return;
    try {
      const status = await api.status(connection, prePunchStatusTimeoutMs);
      if (!isCurrentConnection(connection)) return;
      applyStatus(status);
    } catch (failure) {
      // Disconnected or connected anew meanwhile: the punch belongs to no connection any more.
      if (!isCurrentConnection(connection)) return;
      if (markOfflineOnNetworkError(failure)) {
        online = false;
      } else if (isAccessRefusal(failure)) {
        accessRejected();
        return;
      } else {
        online = false;
      }
    }
  }

  const now = new Date();
  const zone = orgTimeZone();
  const state = getState();
  const snapshot = state.clock ?? initialSnapshot(zone, now);
  const project =
    projectArg !== undefined
    ? projectArg
    : type === "clock_in"
      ? chosenProjectId(state)
      : snapshot.projectId;
  const punch: Punch = { clientId: newUuid(), type, at: now.toISOString(), projectId: project ?? null };

  const verdict = validatePunch(snapshot, punch, zone);
  if (verdict.reject !== null) {
    updateState({ error: rejectText(verdict.reject) });
    return;
  }
  const behind = !online || getState().queue.length > 0;
  // A punch posted at once waits in the queue too: uploads leave it out meanwhile.
  if (!behind) postingId = punch.clientId;
  try {
    // The shell's store holds the punch before the window and the status icon show it, so that
    // any end of the process that runs code writes it; the disk write is already on its way.
    const write = enqueuePunchStaged(punch);
    const heldFailure = await failureOf(write.held);
    setClock(verdict.next);
    const writeFailure = heldFailure ?? (await failureOf(write.written));
    // A punch that cannot be written is still sent: the server is its other safe place.
    if (writeFailure !== undefined) updateState({ error: `${saveFailedPrefix}${errorMessage(writeFailure)}` });
    if (behind) {
      void syncQueue();
      return;
    }
    const connection = getConnection();
    if (connection === null) return;
    await postPunch(connection, punch);
  } finally {
    if (postingId === punch.clientId) postingId = null;
  }
}

async function failureOf(step: Promise<void>): Promise<unknown> {
  try {
    await step;
    return undefined;
  } catch (failure) {
    return failure ?? new Error("unbekannter Fehler");
  }
}

// The punch is queued before it is posted and leaves the queue on the server's verdict, so
// that no end of the process loses a punch the clock already shows. The server takes a
// clientId once, so a punch posted and then uploaded again after a restart is not doubled.
async function postPunch(connection: Connection, punch: Punch): Promise<void> {
  const employeeId = getState().employee?.id ?? null;
  let answer: PunchResponse;
  try {
    answer = await api.punch(connection, punch);
  } catch (failure) {
    await postFailed(connection, employeeId, punch, failure);
    return;
  }
  const left = leaveQueue(punch);
  if (isCurrentConnection(connection)) {
    handlePunchResult(answer.result, punch);
    applyStatus(answer.status);
    updateState({ lastSyncAt: nowIso() });
  }
  await left;
}

async function postFailed(connection: Connection, employeeId: string | null, punch: Punch, failure: unknown): Promise<void> {
  if (!isCurrentConnection(connection)) {
    // Connected anew meanwhile. The same server and employee keep the queue and the clock,
    // which already shows this punch: it waits there. Any other connection must not get it.
    if (!(samePlace(connection, employeeId) && mustWait(failure))) await leaveQueue(punch);
    return;
  }
  if (mustWait(failure)) {
    // No verdict: the punch stays queued for the next upload, and the clock keeps showing it.
    if (markOfflineOnNetworkError(failure)) return;
    if (isAccessRefusal(failure)) accessRejected();
    else if (!asksToWait(failure)) updateState({ error: errorMessage(failure) });
    return;
  }
  // The server refused the punch itself: it is not sent again.
  const left = leaveQueue(punch);
  updateState({ error: errorMessage(failure) });
  void refreshStatus();
  await left;
}

// Takes the punch out of the queue unless something else (a disconnect) already did.
function leaveQueue(punch: Punch): Promise<void> {
  const queued = getState().queue.some((p) => p.clientId === punch.clientId);
  return queued ? dequeuePunches([punch.clientId]) : Promise.resolve();
}

// A server error, or an answer that asks to be asked again later (408 request time-out,
// 429 too many requests): the punch waits without a word.
function asksToWait(failure: unknown): boolean {
  return failure instanceof ApiError && (failure.status >= 500 || failure.status === 408 || failure.status === 429);
}

// Whether a failed post leaves the punch waiting in the queue. Only an error reply of the
// server's own (a 4xx whose body is an error record) is a verdict on the punch; anything
// else (no answer, a body that stalls, breaks off or is too large, a reply that is not JSON
// or not a reply record, 204, 304, 401 and the answers of asksToWait) says nothing about the
// punch: it goes again, and the server takes a clientId once, so one it did take is not doubled.
function mustWait(failure: unknown): boolean {
  if (!(failure instanceof ApiError)) return true;
  const refused = failure.status >= 400 && failure.status <= 499 && failure.code !== null;
  return !refused || failure.status === 401 || asksToWait(failure);
}

// Whether the current connection goes to the server and employee that `connection` went to.
function samePlace(connection: Connection, employeeId: string | null): boolean {
  const now = getConnection();
  return now !== null && now.baseUrl === connection.baseUrl && employeeId !== null && getState().employee?.id === employeeId;
}

function sameBatch(a: readonly Punch[], b: readonly Punch[]): boolean {
  return a.length === b.length && a.every((p, i) => p.clientId === b[i].clientId);
}

/** Uploads the queue oldest first in batches, then reads the status. Never rejects. */
export async function syncQueue(): Promise<void> {
  const connection = getConnection();
  if (connection === null || syncInFlight) return;
  syncInFlight = true;
  try {
    // A disconnect or a new connection during the run ends it without touching the state.
    const stale = () => !isCurrentConnection(connection);
    let batch = nextSyncBatch(postingId);
    while (batch.length > 0) {
      const answer = await api.sync(connection, batch);
      if (stale()) return;
      const byId = new Map(batch.map((p) => [p.clientId, p]));
      for (const result of answer.results) handlePunchResult(result, byId.get(result.clientId));
      await dequeuePunches(answer.results.map((r) => r.clientId));
      if (stale()) return;
      applyStatus(answer.status);
      const next = nextSyncBatch(postingId);
      if (sameBatch(next, batch)) break;
      batch = next;
    }
    const status = await api.status(connection);
    if (stale()) return;
    applyStatus(status);
    updateState({ lastSyncAt: nowIso() });
  } catch (failure) {
    if (!isCurrentConnection(connection)) return;
    if (markOfflineOnNetworkError(failure)) return;
    if (isAccessRefusal(failure)) accessRejected();
    else updateState({ error: errorMessage(failure) });
  } finally {
    syncInFlight = false;
  }
}

export function resetPunchFlagsForTests(): void {
  punchInFlight = false;
  syncInFlight = false;
  postingId = null;
}
