import type {
  ClockState,
  Day,
  DaySession,
  Policy,
  Project,
  RequestKind,
  WorkLocation,
} from "../../../core/server/records";
import { localDate, parseDate } from "../../../core/clock/day-math";
import { formatHours, formatTimeInZone } from "../../format";
import { absenceLabel } from "../absence";
import { runningMinutes } from "../week-totals";
import { serverNow } from "../../../core/clock/timeline";

export const requestKindLabels: Readonly<Record<RequestKind, string>> = {
  create: "Eintrag hinzufügen",
  update: "Änderung",
  delete: "Löschen",
};

/** "14:05 Uhr" for a request made today, "3.2., 14:05 Uhr" for one of another day. */
export function formatRequestedAt(at: string, tz: string, now: Date): string {
  const instant = new Date(at);
  const time = `${formatTimeInZone(at, tz)} Uhr`;
  const day = localDate(instant, tz);
  if (day === localDate(now, tz)) return time;
  const { month, day: dom } = parseDate(day);
  return `${dom}.${month}., ${time}`;
}

export interface DayFigures {
  running: number;
  future: boolean;
  ist: number;
  balance: number;
  notes: string[];
}

export function dayFigures(
  day: Day | null,
  date: string,
  clockStatus: ClockState | null,
  now: Date,
  tz: string,
  clockOffsetSeconds: number | null = null,
): DayFigures {
  const open = day?.sessions.find((s) => s.endAt === null) ?? null;
  // Counted on the clock card's timeline: the server's start against the device's now moved onto its clock.
  const running =
    open && clockStatus === "in" ? runningMinutes(open.startAt, open.breakMinutes, serverNow(now, clockOffsetSeconds)) : 0;
  const future = date > localDate(now, tz);
  const summary = day?.summary;
  const ist = summary ? summary.workedMinutes + (summary.creditMinutes ?? 0) + running : 0;
  const balance = summary ? ist - summary.targetMinutes : 0;
  const notes: string[] = [];
  if (day?.holiday) notes.push(`Feiertag: ${day.holiday.name}`);
  if (day?.absence) notes.push(absenceLabel(day.absence.kind, day.absence.dayPart));
  return { running, future, ist, balance, notes };
}

export function sortedSessions(sessions: readonly DaySession[]): DaySession[] {
  return [...sessions].sort((a, b) => (a.startAt < b.startAt ? -1 : a.startAt > b.startAt ? 1 : 0));
}

/** The rule for one row: its own, else the day's; a day without policies allows nothing. */
export function rowPolicy(session: DaySession, day: Day): Policy | null {
  if (!day.policy) return null;
  return session.policy ?? day.policy.update;
}

/** The day-wide notice above the entries: a lock wins over a non-direct update rule. */
export function dayNotice(day: Day): string | null {
  if (day.lock) return day.lock.message;
  const update = day.policy?.update;
  if (update && update.allowed !== "direct" && day.sessions.length > 0) return update.message;
  return null;
}

export function projectText(project: Project): string {
  return project.code ? `${project.code} ${project.name}` : project.name;
}

export function sessionDetails(
  session: DaySession,
  projects: readonly Project[],
  workLocations: readonly WorkLocation[] | null,
): string[] {
  const parts: string[] = [];
  if (session.breakMinutes > 0) parts.push(`Pause ${formatHours(session.breakMinutes)}`);
  const project = session.projectId ? projects.find((p) => p.id === session.projectId) : undefined;
  if (project) parts.push(projectText(project));
  const location =
    session.workLocationId && workLocations
      ? workLocations.find((l) => l.id === session.workLocationId)
      : undefined;
  if (location) parts.push(location.name);
  return parts;
}

export type ChipTone = "green" | "red" | "amber" | null;

export function sessionChips(session: DaySession): { tone: ChipTone; text: string }[] {
  const chips: { tone: ChipTone; text: string }[] = [];
  if (session.status === "open") chips.push({ tone: "green", text: "läuft" });
  if (session.status === "incomplete") chips.push({ tone: "red", text: "unvollständig" });
  if (session.changed) chips.push({ tone: null, text: "geändert" });
  if (session.pendingRequest) {
    chips.push({
      tone: "amber",
      text: session.pendingRequest.kind === "delete" ? "Löschen beantragt" : "Änderung beantragt",
    });
  }
  return chips;
}
