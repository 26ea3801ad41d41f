import type { SessionCreate, SessionUpdateFields } from "../../../../core/server/records";
import { defaultLocationValue, type EditorValues } from "./entry-form";

export interface EntryFields {
  startTime: string;
  endTime: string | null;
  breakMinutes: number;
  reason: string;
}

function noteOf(values: EditorValues): string | null {
  const note = values.note.trim();
  return note === "" ? null : note;
}

export function buildCreateBody(
  date: string,
  fields: EntryFields,
  values: EditorValues,
  offersLocation: boolean,
  asBreak: boolean,
): SessionCreate {
  const sendLocation = offersLocation && values.workLocation !== defaultLocationValue;
  return {
    date,
    startTime: fields.startTime,
    endTime: fields.endTime ?? "",
    breakMinutes: fields.breakMinutes,
    projectId: values.project === "" ? null : values.project,
    ...(sendLocation ? { workLocationId: values.workLocation === "" ? null : values.workLocation } : {}),
    note: noteOf(values),
    reason: fields.reason,
    ...(asBreak ? { asBreak: true } : {}),
  };
}

export function buildUpdateFields(
  fields: EntryFields,
  values: EditorValues,
  offersLocation: boolean,
): SessionUpdateFields {
  return {
    startTime: fields.startTime,
    ...(fields.endTime !== null ? { endTime: fields.endTime } : {}),
    breakMinutes: fields.breakMinutes,
    projectId: values.project === "" ? null : values.project,
    ...(offersLocation ? { workLocationId: values.workLocation === "" ? null : values.workLocation } : {}),
    note: noteOf(values),
    reason: fields.reason,
  };
}
