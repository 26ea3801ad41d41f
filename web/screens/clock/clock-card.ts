import { minutesOfDay, usableTimeZone } from "../../core/clock/day-math";
import type { ClockState, Organization, Project } from "../../core/server/records";
import { openSessionBreakMinutes, type ClockSnapshot } from "../../core/clock/snapshot";
import { formatClockTime, formatMinutes, formatTimeInZone } from "../format";

export interface ClockCardInput {
  clock: ClockSnapshot | null;
  organization: Organization | null;
  projects: readonly Project[];
}

/** Everything the clock card shows, derived anew for one moment. */
export interface ClockCard {
  status: ClockState;
  statusLine: string;
  worked: number;
  workedText: string;
  secondsText: string;
  progress: number;
  remaining: number;
  totalsText: string;
  outlookText: string;
  projectName: string | null;
}

const dash = "\u2013";

/** The most the card's figures show, 99:59 h: no day holds more, and a server's bigger figure must not run out of the card. */
export const shownMinutesCap = 99 * 60 + 59;

function shown(minutes: number): number {
  return Math.max(-shownMinutesCap, Math.min(shownMinutesCap, minutes));
}

function secondsSince(since: string | null, now: Date): number {
  if (!since) return 0;
  const start = Date.parse(since);
  if (Number.isNaN(start)) return 0;
  return Math.max(0, (now.getTime() - start) / 1000);
}

export function projectLabel(project: Project): string {
  return project.code ? `${project.code} ${project.name}` : project.name;
}

export function clockCard({ clock, organization, projects }: ClockCardInput, now: Date): ClockCard {
  // The zone is free text from the server; one the time-zone database does not know must not break the card.
  const zone = usableTimeZone(organization?.timezone);
  const status: ClockState = clock ? clock.status : "out";
  const since = clock ? clock.since : null;
  const target = shown(clock ? clock.today.targetMinutes : 0);

  const running = status === "in" ? secondsSince(since, now) : 0;
  const elapsed = secondsSince(since, now);
  const deducted = clock ? openSessionBreakMinutes(clock) : 0;
  const worked = shown((clock ? clock.today.workedMinutes : 0) + Math.max(0, Math.floor(running / 60) - deducted));
  const seconds = Math.floor(running % 60);
  const progress = target > 0 ? Math.min(100, (worked / target) * 100) : 0;
  const remaining = Math.max(0, target - worked);

  const sinceTime = since ? formatTimeInZone(since, zone) : dash;
  const duration = formatMinutes(shown(Math.floor(elapsed / 60)));
  const statusLine =
    status === "in"
      ? `Gestempelt seit ${sinceTime} \u00b7 ${duration} h`
      : status === "break"
        ? `Pause seit ${sinceTime} \u00b7 ${duration} h`
        : "Nicht eingestempelt";

  let outlookText: string;
  if (status === "in" && remaining > 0) {
    outlookText = `Feierabend rechnerisch ${formatClockTime(minutesOfDay(now, zone) + remaining)}`;
  } else if (remaining > 0) {
    outlookText = `Noch ${formatMinutes(remaining)} h offen`;
  } else {
    outlookText = "Soll erreicht";
  }

  const project = clock && status !== "out" ? projects.find((p) => p.id === clock.projectId) : undefined;

  return {
    status,
    statusLine,
    worked,
    workedText: formatMinutes(worked),
    secondsText: String(seconds).padStart(2, "0"),
    progress,
    remaining,
    totalsText: `${formatMinutes(worked)} h von ${formatMinutes(target)} h`,
    outlookText,
    projectName: project ? project.name : null,
  };
}
