import type { DaySession, Policy, Project, WorkLocation } from "../../../../core/server/records";
import { formatClockTime, parseTime } from "../../../format";
import { formatSessionTime } from "../../session-format";
import { projectText } from "../day-figures";

export type EditorKind = "create" | "edit" | "delete";

/** What the day view opens, and what the editor switches between. */
export interface EditorMode {
  kind: EditorKind;
  date: string;
  session?: DaySession;
  policy: Policy;
}

export type FieldName = "start" | "end" | "pause" | "reason";

export interface EditorValues {
  start: string;
  end: string;
  pause: string;
  project: string;
  workLocation: string;
  note: string;
  reason: string;
}

/** The choice that lets the server take the employee's default work location. */
export const defaultLocationValue = "__default";

export const reasonMessage = "Bitte eine Begründung angeben (mindestens 3 Zeichen).";

export function initialValues(mode: EditorMode, tz: string, lastProjectId: string | null): EditorValues {
  const s = mode.session;
  if (mode.kind === "create" || !s) {
    return {
      start: "",
      end: "",
      pause: "0",
      project: lastProjectId ?? "",
      workLocation: defaultLocationValue,
      note: "",
      reason: "",
    };
  }
  return {
    start: formatSessionTime(s.startAt, tz),
    end: s.endAt ? formatSessionTime(s.endAt, tz) : "",
    pause: String(s.breakMinutes),
    project: s.projectId ?? "",
    workLocation: s.workLocationId ?? "",
    note: s.note ?? "",
    reason: "",
  };
}

export interface EditorTexts {
  title: string;
  submit: string;
  reasonHint: string;
  reasonPlaceholder: string;
}

export function editorTexts(kind: EditorKind, policy: Policy): EditorTexts {
  const request = policy.allowed === "request";
  if (kind === "delete") {
    return {
      title: "Eintrag löschen",
      submit: request ? "Löschen beantragen" : "Löschen",
      reasonHint: request ? "Deine Vorgesetzte:n sieht sie im Antrag." : "Wird im Änderungsprotokoll gespeichert.",
      reasonPlaceholder: "z. B. Doppelt erfasst",
    };
  }
  const reasonHint = request
    ? "Pflicht. Deine Vorgesetzte:n sieht sie im Antrag."
    : "Pflicht. Wird im Änderungsprotokoll gespeichert.";
  if (kind === "edit") {
    return {
      title: "Eintrag bearbeiten",
      submit: request ? "Änderung beantragen" : "Speichern",
      reasonHint,
      reasonPlaceholder: "z. B. Ausstempeln vergessen",
    };
  }
  return {
    title: "Eintrag hinzufügen",
    submit: request ? "Eintrag beantragen" : "Speichern",
    reasonHint,
    reasonPlaceholder: "z. B. Ausstempeln vergessen",
  };
}

/** An end before the start in a new entry means the next day; midnight is the end of the day instead. */
export function endsNextDay(startText: string, endText: string): boolean {
  const start = parseTime(startText);
  const end = parseTime(endText);
  return start !== null && end !== null && end > 0 && end < start;
}

export type Validated =
  | { ok: true; kind: "delete"; reason: string }
  | { ok: true; kind: "create" | "edit"; startTime: string; endTime: string | null; breakMinutes: number; reason: string }
  | { ok: false; field: FieldName; message: string };

function codePoints(text: string): number {
  return [...text].length;
}

function fail(field: FieldName, message: string): Validated {
  return { ok: false, field, message };
}

/**
 * The first rule that fails decides; at most one message shows. `pauseReadable` is false when
 * the break field holds text that a number input cannot read: it reports that as an empty value.
 */
export function validateEntry(mode: EditorMode, values: EditorValues, pauseReadable = true): Validated {
  const reason = values.reason.trim();
  const reasonOk = codePoints(reason) >= 3;
  if (mode.kind === "delete") return reasonOk ? { ok: true, kind: "delete", reason } : fail("reason", reasonMessage);

  const start = parseTime(values.start);
  if (start === null) return fail("start", "Bitte eine Uhrzeit angeben, z. B. 08:30.");

  let endTime: string | null;
  if (values.end.trim() === "") {
    const openEntry = mode.kind === "edit" && mode.session !== undefined && mode.session.endAt === null;
    if (!openEntry) return fail("end", "Bitte auch das Ende angeben.");
    endTime = null;
  } else {
    const end = parseTime(values.end);
    if (end === null) return fail("end", "Bitte eine Uhrzeit angeben, z. B. 17:00.");
    if (end === 0 && start > 0) endTime = "24:00";
    else if (mode.kind === "edit" && end <= start)
      return fail("end", "Das Ende muss nach dem Beginn liegen. Ein Eintrag bleibt an seinem Tag.");
    else if (end === start) return fail("end", "Beginn und Ende sind gleich.");
    else endTime = formatClockTime(end);
  }

  const pauseText = values.pause.trim();
  const breakMinutes = !pauseReadable ? Number.NaN : pauseText === "" ? 0 : Number(pauseText);
  if (!Number.isInteger(breakMinutes) || breakMinutes < 0 || breakMinutes > 720) {
    return fail("pause", "Pause in ganzen Minuten (0 bis 720).");
  }

  if (!reasonOk) return fail("reason", reasonMessage);
  return { ok: true, kind: mode.kind, startTime: formatClockTime(start), endTime, breakMinutes, reason };
}

/** The work-location field is offered while the list loads or holds at least one location. */
export function offersWorkLocation(workLocations: readonly WorkLocation[] | null): boolean {
  return workLocations === null || workLocations.length > 0;
}

export interface ChoiceOption {
  value: string;
  label: string;
}

export function projectOptions(projects: readonly Project[], current: string): ChoiceOption[] {
  const options: ChoiceOption[] = [{ value: "", label: "Kein Projekt" }];
  for (const p of projects) options.push({ value: p.id, label: projectText(p) });
  if (current !== "" && !projects.some((p) => p.id === current)) {
    options.push({ value: current, label: "Projekt (nicht mehr aktiv)" });
  }
  return options;
}

export function workLocationOptions(
  workLocations: readonly WorkLocation[] | null,
  kind: EditorKind,
  current: string,
): ChoiceOption[] {
  if (workLocations === null) return [{ value: current, label: "Lädt \u2026" }];
  const options: ChoiceOption[] = [];
  if (kind === "create") options.push({ value: defaultLocationValue, label: "Standard-Arbeitsort" });
  options.push({ value: "", label: "Ohne Arbeitsort" });
  for (const l of workLocations) options.push({ value: l.id, label: l.name });
  if (current !== "" && current !== defaultLocationValue && !workLocations.some((l) => l.id === current)) {
    options.push({ value: current, label: "Arbeitsort (nicht mehr aktiv)" });
  }
  return options;
}
