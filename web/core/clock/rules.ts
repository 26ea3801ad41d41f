import { localDate } from "./day-math";
import type { ClockState, PunchType } from "../server/records";

/** A code word of a refused punch; the server may send words outside the known set. */
export type RejectReason =
  | "already_in"
  | "not_in"
  | "already_on_break"
  | "not_on_break"
  | "out_of_order"
  | "clock_skew"
  | "client_id_conflict"
  | "month_locked";

/** A session that is still running; `date` is the local day it belongs to. */
export interface RuleSession {
  date: string;
  startAt: Date;
}

export interface RuleState {
  status: ClockState;
  openSession: RuleSession | null;
  lastPunchAt: Date | null;
}

export interface RulePunch {
  type: PunchType;
  at: Date;
}

function instantMs(value: Date, what: string): number {
  const ms = value.getTime();
  if (!Number.isFinite(ms)) throw new Error(`invalid instant: ${what}`);
  return ms;
}

// The day math answers garbage rather than failing for some bad zones; the
// caller only falls back when the engine raises, so bad answers must raise.
function checkedLocalDate(at: Date, zone: string): string {
  const date = localDate(at, zone);
  if (typeof date !== "string" || !/^\d{4,}-\d{2}-\d{2}$/.test(date)) {
    throw new Error(`local date unavailable for zone ${zone}`);
  }
  return date;
}

/** Decides whether `punch` may follow `state`; null means accepted. Throws when the day math fails. */
export function applyPunchRules(state: RuleState, punch: RulePunch, zone: string): RejectReason | null {
  const at = instantMs(punch.at, "punch.at");
  if (state.lastPunchAt !== null && at < instantMs(state.lastPunchAt, "lastPunchAt")) {
    return "out_of_order";
  }
  // Worked out before the type is looked at, so that an unusable zone fails the engine
  // for every type that gets this far.
  const d = checkedLocalDate(punch.at, zone);
  const s = state.openSession;

  switch (punch.type) {
    case "clock_in": {
      if (state.status === "in" && s !== null) {
        return s.date < d ? null : "already_in";
      }
      if (state.status === "break") {
        const b = state.lastPunchAt === null ? d : checkedLocalDate(state.lastPunchAt, zone);
        return b >= d ? "already_in" : null;
      }
      return null;
    }
    case "clock_out": {
      if (state.status === "in" && s !== null) {
        return at <= instantMs(s.startAt, "session.startAt") ? "out_of_order" : null;
      }
      if (state.status === "break") return null;
      return "not_in";
    }
    case "break_start": {
      if (state.status === "in" && s !== null) {
        return at <= instantMs(s.startAt, "session.startAt") ? "out_of_order" : null;
      }
      if (state.status === "break") return "already_on_break";
      return "not_in";
    }
    case "break_end":
      return state.status === "break" ? null : "not_on_break";
    default:
      throw new Error(`unknown punch type: ${String(punch.type)}`);
  }
}
