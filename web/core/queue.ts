import type { Punch } from "./records";
import { getState, updateState } from "./state";
import { saveStoredNow } from "./store";
import { forgetUnreadable } from "./stored-unread";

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
  return setQueue([...getState().queue, punch].sort(compareByAt));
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

/** The oldest punches but `except`, at most one batch, without changing the queue. */
export function nextSyncBatch(except: string | null = null): Punch[] {
  return getState()
    .queue.filter((p) => p.clientId !== except)
    .sort(compareByAt)
    .slice(0, syncBatchSize);
}
