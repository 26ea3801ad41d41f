import { localDate } from "../clock/day-math";
import { getState, orgTimeZone, updateState } from "../app-state/app-state";
import { saveStored } from "../storage/load-save";
import type { RejectedPunch } from "../storage/stored-state";

export const rejectedLimit = 50;

/** Records a refusal: one entry per clientId, newest last, the last 50 kept. The write is not awaited. */
export function addRejected(entry: RejectedPunch): void {
  const list = getState().rejected.filter((r) => r.clientId !== entry.clientId);
  list.push(entry);
  const rejected = list.slice(-rejectedLimit);
  updateState({ rejected });
  saveStored("rejected", rejected).catch(() => undefined);
}

function localDateOrNull(at: string | Date, zone: string): string | null {
  try {
    return localDate(new Date(at), zone);
  } catch {
    return null;
  }
}

/** The refusals of the organisation's current local day, in list order. */
export function rejectedToday(now: Date = new Date()): RejectedPunch[] {
  const zone = orgTimeZone();
  const today = localDateOrNull(now, zone);
  if (today === null) return [];
  return getState().rejected.filter((r) => localDateOrNull(r.at, zone) === today);
}
