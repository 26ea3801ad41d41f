import { z } from "./zod";

export const PunchTypeSchema = z.enum(["clock_in", "clock_out", "break_start", "break_end"]);
export const ClockStateSchema = z.enum(["out", "in", "break"]);
export const PolicyAllowedSchema = z.enum(["none", "request", "direct"]);
export const RequestKindSchema = z.enum(["create", "update", "delete"]);
export const SessionStatusSchema = z.enum(["open", "closed", "incomplete"]);
export const DayPartSchema = z.enum(["full", "half"]);
export const WorkLocationKindSchema = z.enum(["office", "home"]);
export const ApiErrorCodeSchema = z.enum([
  "unauthorized",
  "forbidden",
  "validation",
  "employee_inactive",
  "company_deactivated",
  "not_found",
  "token_invalid",
  "rate_limited",
]);

export type PunchType = z.infer<typeof PunchTypeSchema>;
export type ClockState = z.infer<typeof ClockStateSchema>;
export type PolicyAllowed = z.infer<typeof PolicyAllowedSchema>;
export type RequestKind = z.infer<typeof RequestKindSchema>;
export type SessionStatus = z.infer<typeof SessionStatusSchema>;
export type DayPart = z.infer<typeof DayPartSchema>;
export type WorkLocationKind = z.infer<typeof WorkLocationKindSchema>;
export type ApiErrorCode = z.infer<typeof ApiErrorCodeSchema>;
