import { elapsedMinutes, localDate } from "./day-math";
import {
  ClockStateSchema,
  DaySummarySchema,
  type ClockState,
  type DaySummary,
  type Punch,
  type PunchType,
  type Status,
} from "../server/records";
import { z } from "../server/records/zod";
import { applyPunchRules, type RejectReason, type RuleState } from "./rules";
import { onDeviceClock } from "./timeline";

export { clockSkewThresholdSeconds } from "./timeline";

/** The device's own picture of the clock; rebuilt from every server status. A stored one is checked against it. */
export const ClockSnapshotSchema = z.object({
  status: ClockStateSchema,
  since: z.nullable(z.string()),
  projectId: z.nullable(z.string()),
  today: DaySummarySchema,
  serverSyncedAt: z.nullable(z.string()),
  openBreakMinutes: z.optional(z.number()),
});

export type ClockSnapshot = z.infer<typeof ClockSnapshotSchema>;

export const rejectTexts: Readonly<Record<RejectReason, string>> = {
  already_in: "Du bist bereits eingestempelt.",
  not_in: "Du bist nicht eingestempelt.",
  already_on_break: "Die Pause läuft bereits.",
  not_on_break: "Es läuft keine Pause.",
  out_of_order: "Die Stempelzeit liegt vor der letzten Buchung.",
  clock_skew: "Die Uhrzeit dieses Geräts weicht zu stark ab.",
  client_id_conflict: "Die Buchung ist bereits einer anderen Person zugeordnet.",
  month_locked: "Der Monat ist gesperrt \u2013 die Buchung wurde gespeichert, aber nicht angewendet.",
};

export const punchLabels: Readonly<Record<PunchType, string>> = {
  clock_in: "Einstempeln",
  clock_out: "Ausstempeln",
  break_start: "Pause beginnen",
  break_end: "Pause beenden",
};

export const nextClockState: Readonly<Record<PunchType, ClockState>> = {
  clock_in: "in",
  clock_out: "out",
  break_start: "break",
  break_end: "in",
};

export function rejectText(reason: string | null | undefined): string {
  if (reason === null || reason === undefined) return "Abgelehnt (unbekannt)";
  if (Object.prototype.hasOwnProperty.call(rejectTexts, reason)) {
    return rejectTexts[reason as RejectReason];
  }
  return `Abgelehnt (${reason})`;
}

export function emptyDaySummary(date: string): DaySummary {
  return { date, workedMinutes: 0, breakMinutes: 0, targetMinutes: 0, balanceMinutes: 0, flags: [] };
}

export function initialSnapshot(zone: string, now: Date): ClockSnapshot {
  return {
    status: "out",
    since: null,
    projectId: null,
    today: emptyDaySummary(localDate(now, zone)),
    serverSyncedAt: null,
  };
}

export function snapshotFromStatus(status: Status): ClockSnapshot {
  return {
    status: status.state,
    since: onDeviceClock(status.since, status.clockOffsetSeconds),
    projectId: status.projectId,
    today: status.today,
    serverSyncedAt: status.serverTime,
    openBreakMinutes: status.openBreakMinutes ?? 0,
  };
}

export function engineStateFromSnapshot(snapshot: ClockSnapshot): RuleState {
  const since = snapshot.since === null ? null : new Date(snapshot.since);
  return {
    status: snapshot.status,
    lastPunchAt: since,
    openSession:
      snapshot.status === "out" || since === null ? null : { date: snapshot.today.date, startAt: since },
  };
}

const fallbackTable: Readonly<Record<PunchType, Partial<Record<ClockState, RejectReason>>>> = {
  clock_in: { in: "already_in", break: "already_in" },
  clock_out: { out: "not_in" },
  break_start: { out: "not_in", break: "already_on_break" },
  break_end: { out: "not_on_break", in: "not_on_break" },
};

/** The plain state table used when the rule engine cannot decide. */
export function fallbackPunchCheck(status: ClockState, type: PunchType): RejectReason | null {
  return fallbackTable[type]?.[status] ?? null;
}

export function openSessionBreakMinutes(snapshot: ClockSnapshot): number {
  if (snapshot.status !== "in") return 0;
  return Math.max(0, snapshot.openBreakMinutes ?? 0);
}

export interface PunchVerdict {
  next: ClockSnapshot;
  reject: RejectReason | null;
}

// A summary date must come out even when the zone is unusable (the engine
// already failed over to the fallback then): the current summary goes on.
function localDateOr(at: Date, zone: string, fallback: string): string {
  try {
    const d = localDate(at, zone);
    return typeof d === "string" && /^\d{4,}-\d{2}-\d{2}$/.test(d) ? d : fallback;
  } catch {
    return fallback;
  }
}

// A since that does not parse (a damaged store file) counts no minutes.
function minutesBetween(from: Date, to: Date): number {
  try {
    const m = elapsedMinutes(from, to);
    return Number.isFinite(m) ? m : 0;
  } catch {
    return 0;
  }
}

/** Tests a punch against the snapshot and, when accepted, applies it locally. Never throws. */
export function validatePunch(
  snapshot: ClockSnapshot,
  punch: Pick<Punch, "type" | "at" | "projectId">,
  zone: string,
): PunchVerdict {
  const at = new Date(punch.at);
  let reject: RejectReason | null;
  try {
    reject = applyPunchRules(engineStateFromSnapshot(snapshot), { type: punch.type, at }, zone);
  } catch {
    reject = fallbackPunchCheck(snapshot.status, punch.type);
    if (reject === null && snapshot.since !== null && at.getTime() < new Date(snapshot.since).getTime()) {
      reject = "out_of_order";
    }
  }
  if (reject !== null) return { next: snapshot, reject };

  const d = localDateOr(at, zone, snapshot.today.date);
  const today: DaySummary = d === snapshot.today.date ? { ...snapshot.today } : emptyDaySummary(d);
  const since = snapshot.since === null ? at : new Date(snapshot.since);
  const e = minutesBetween(since, at);
  let projectId = snapshot.projectId;

  switch (punch.type) {
    case "clock_in":
      projectId = punch.projectId ?? null;
      break;
    case "clock_out":
      if (snapshot.status === "in") {
        today.workedMinutes += Math.max(0, e - openSessionBreakMinutes(snapshot));
      }
      break;
    case "break_start":
      today.workedMinutes += Math.max(0, e - openSessionBreakMinutes(snapshot));
      break;
    case "break_end":
      today.breakMinutes += e;
      break;
  }
  today.balanceMinutes = today.workedMinutes - today.targetMinutes;

  return {
    next: {
      status: nextClockState[punch.type],
      since: punch.at,
      projectId,
      today,
      serverSyncedAt: snapshot.serverSyncedAt,
      openBreakMinutes: 0,
    },
    reject: null,
  };
}

/**
 * The snapshot with punches that still wait for the server's verdict applied on top, oldest
 * first, by the local rules; one the rules refuse (the status already holds it, or it no longer
 * fits) is passed over. The punches themselves stay as they are.
 */
export function withWaitingPunches(
  snapshot: ClockSnapshot,
  waiting: readonly Pick<Punch, "type" | "at" | "projectId">[],
  zone: string,
): ClockSnapshot {
  let next = snapshot;
  for (const punch of [...waiting].sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0))) {
    const verdict = validatePunch(next, punch, zone);
    if (verdict.reject === null) next = verdict.next;
  }
  return next;
}
