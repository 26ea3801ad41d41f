import { localDate } from "../clock/day-math";
import { getState, orgTimeZone } from "../app-state/app-state";
import type { RejectedPunch } from "../storage/stored-state";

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
