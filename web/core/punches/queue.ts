import type { Punch } from "../server/records";
import { getState, updateState } from "../app-state/app-state";
import { saveStored, saveStoredNow, saveStoredStaged, type StagedWrite } from "../storage/load-save";
import { forgetUnreadable, putBackUnreadable, unreadableOf, type UnreadablePart } from "../storage/stored-unread";

export type PunchQueue = Punch[];

export const syncBatchSize = 200;

export function compareByAt(a: Punch, b: Punch): number {
  return a.at < b.at ? -1 : a.at > b.at ? 1 : 0;
}

// Each operation reads the current queue, changes it and sets it in one step
// before it waits for the store, so concurrent changes never overwrite each
// other and the writes go out in the order of the changes. A write that fails
// leaves the queue in memory; the next write of the store takes it along.
function setQueue(queue: PunchQueue): Promise<void> {
  updateState({ queue });
  return saveStoredNow("queue", queue);
}

/** Adds a punch, keeping the queue in order of `at`; equal times keep their arrival order. */
export function enqueuePunch(punch: Punch): Promise<void> {
  return enqueuePunchStaged(punch).written;
}

/**
 * `enqueuePunch` in its two steps: `held` once the shell's store holds the queue with the punch
 * (any end of the process that runs code writes it from there), `written` once it is on disk.
 */
export function enqueuePunchStaged(punch: Punch): StagedWrite {
  const queue = [...getState().queue, punch].sort(compareByAt);
  updateState({ queue });
  return saveStoredStaged("queue", queue);
}

export function dequeuePunches(clientIds: readonly string[]): Promise<void> {
  const gone = new Set(clientIds);
  return setQueue(getState().queue.filter((p) => !gone.has(p.clientId)));
}

/** Empties the queue, with the queued punches this version could not read. */
export function clearQueue(): Promise<void> {
  forgetUnreadable("queue");
  return setQueue([]);
}

/** The queue as it stands, with the queued punches this version cannot read. */
export interface QueueSnapshot {
  punches: readonly Punch[];
  unreadable: UnreadablePart;
}

export function snapshotQueue(): QueueSnapshot {
  return { punches: getState().queue, unreadable: unreadableOf("queue") };
}

/**
 * Puts punches taken out of the queue back beside those queued since. The store keeps the
 * value for its next write, so a retry of an earlier failed write takes these along.
 */
export async function restoreQueue(snapshot: QueueSnapshot): Promise<void> {
  putBackUnreadable("queue", snapshot.unreadable);
  const current = getState().queue;
  const known = new Set(current.map((p) => p.clientId));
  const queue = [...current, ...snapshot.punches.filter((p) => !known.has(p.clientId))].sort(compareByAt);
  updateState({ queue });
  await saveStored("queue", queue);
}

/** Empties the queue on disk; when that fails the queue stays as it was and the failure is passed on. */
export async function clearQueueOrKeep(): Promise<void> {
  const before = snapshotQueue();
  try {
    await clearQueue();
  } catch (failure) {
    await restoreQueue(before).catch(() => undefined);
    throw failure;
  }
}

/** The oldest punches but `except`, at most one batch, without changing the queue. */
export function nextSyncBatch(except: string | null = null): Punch[] {
  return getState()
    .queue.filter((p) => p.clientId !== except)
    .sort(compareByAt)
    .slice(0, syncBatchSize);
}
