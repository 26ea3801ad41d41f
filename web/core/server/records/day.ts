import { z } from "./zod";
import { RequestKindSchema, SessionStatusSchema } from "./enums";
import { dateSchema, instantSchema, integerSchema, uuidSchema } from "./formats";
import { AbsenceSchema, DaySummarySchema, HolidaySchema, PolicySchema } from "./shared";

export const PendingRequestSchema = z.object({
  id: uuidSchema,
  kind: RequestKindSchema,
  createdAt: instantSchema,
});

export const DaySessionSchema = z.object({
  id: uuidSchema,
  startAt: instantSchema,
  endAt: z.nullable(instantSchema),
  breakMinutes: integerSchema,
  projectId: z.nullable(uuidSchema),
  workLocationId: z.optional(z.nullable(uuidSchema)),
  status: SessionStatusSchema,
  source: z.string(),
  note: z.optional(z.nullable(z.string())),
  changed: z.optional(z.boolean()),
  policy: z.optional(PolicySchema),
  pendingRequest: z.optional(z.nullable(PendingRequestSchema)),
});

export const DayPunchSchema = z.object({
  id: uuidSchema,
  type: z.string(),
  at: instantSchema,
  applied: z.boolean(),
  rejectReason: z.nullable(z.string()),
});

export const DayPolicySchema = z.object({
  create: PolicySchema,
  update: PolicySchema,
});

export const DayLockSchema = z.object({
  kind: z.string(),
  message: z.string(),
});

export const ProposedSessionSchema = z.object({
  startTime: z.string(),
  endTime: z.nullable(z.string()),
  breakMinutes: integerSchema,
  projectId: z.nullable(uuidSchema),
  workLocationId: z.optional(z.nullable(uuidSchema)),
  note: z.nullable(z.string()),
});

export const ChangeRequestSchema = z.object({
  id: uuidSchema,
  kind: RequestKindSchema,
  sessionId: z.nullable(uuidSchema),
  createdAt: instantSchema,
  reason: z.string(),
  proposed: z.nullable(ProposedSessionSchema),
});

export const DaySchema = z.object({
  date: dateSchema,
  sessions: z.array(DaySessionSchema),
  punches: z.array(DayPunchSchema),
  summary: DaySummarySchema,
  policy: z.optional(DayPolicySchema),
  lock: z.optional(z.nullable(DayLockSchema)),
  requests: z.optional(z.array(ChangeRequestSchema)),
  holiday: z.optional(z.nullable(HolidaySchema)),
  absence: z.optional(z.nullable(AbsenceSchema)),
});

export type PendingRequest = z.infer<typeof PendingRequestSchema>;
export type DaySession = z.infer<typeof DaySessionSchema>;
export type DayPunch = z.infer<typeof DayPunchSchema>;
export type DayPolicy = z.infer<typeof DayPolicySchema>;
export type DayLock = z.infer<typeof DayLockSchema>;
export type ProposedSession = z.infer<typeof ProposedSessionSchema>;
export type ChangeRequest = z.infer<typeof ChangeRequestSchema>;
export type Day = z.infer<typeof DaySchema>;
