import { minutesOfDay, usableTimeZone } from "../../core/clock/day-math";
import type { ClockState, Organization, Project } from "../../core/server/records";
import { openSessionBreakMinutes, type ClockSnapshot } from "../../core/clock/snapshot";
import { onServerClock, serverNow } from "../../core/clock/timeline";
import { formatClockTime, formatMinutes, formatTimeInZone } from "../format";

export interface ClockCardInput {
  clock: ClockSnapshot | null;
  organization: Organization | null;
  projects: readonly Project[];
  /** The device clock's offset: clock times are shown as the server holds them. */
  clockOffsetSeconds?: number | null;
}

/** Everything the clock card shows, derived anew for one moment. */
export interface ClockCard {
  status: ClockState;
  statusLine: string;
  worked: number;
  workedText: string;
  /**
   * The worked figure's size as a share of the clock type, for a figure longer than "99:59": the
   * true figure stays inside the card.
   */
  workedScale: number;
  secondsText: string;
  progress: number;
  remaining: number;
  totalsText: string;
  outlookText: string;
  projectName: string | null;
}

const dash = "\u2013";

// A server's figure is shown as it is, however large; the screen keeps
// it inside the card. Only what no number can show counts as nothing.
function shown(minutes: number): number {
  return Number.isFinite(minutes) ? minutes : 0;
}

function secondsSince(since: string | null, now: Date): number {
  if (!since) return 0;
  const start = Date.parse(since);
  if (Number.isNaN(start)) return 0;
  return Math.max(0, (now.getTime() - start) / 1000);
}

/** The clock type fits five characters ("99:59") beside the seconds; a longer figure is set smaller. */
export function figureScale(text: string): number {
  return text.length <= 5 ? 1 : Math.max(0.2, 5 / text.length);
}

export function projectLabel(project: Project): string {
  return project.code ? `${project.code} ${project.name}` : project.name;
}

export function clockCard({ clock, organization, projects, clockOffsetSeconds }: ClockCardInput, now: Date): ClockCard {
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

  // The snapshot keeps the server's instants on the device's clock (the counts above are device
  // against device); clock times are shown as the server holds them, as the day view shows them.
  const shownSince = onServerClock(since, clockOffsetSeconds);
  const sinceTime = shownSince ? formatTimeInZone(shownSince, zone) : dash;
  const duration = formatMinutes(shown(Math.floor(elapsed / 60)));
  const statusLine =
    status === "in"
      ? `Gestempelt seit ${sinceTime} \u00b7 ${duration} h`
      : status === "break"
        ? `Pause seit ${sinceTime} \u00b7 ${duration} h`
        : "Nicht eingestempelt";

  let outlookText: string;
  if (status === "in" && remaining > 0) {
    outlookText = `Feierabend rechnerisch ${formatClockTime(minutesOfDay(serverNow(now, clockOffsetSeconds), zone) + remaining)}`;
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
    workedScale: figureScale(formatMinutes(worked)),
    secondsText: String(seconds).padStart(2, "0"),
    progress,
    remaining,
    totalsText: `${formatMinutes(worked)} h von ${formatMinutes(target)} h`,
    outlookText,
    projectName: project ? project.name : null,
  };
}
