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
  endAt: instantSchema.nullable(),
  breakMinutes: integerSchema,
  projectId: uuidSchema.nullable(),
  workLocationId: uuidSchema.nullable().optional(),
  status: SessionStatusSchema,
  source: z.string(),
  note: z.string().nullable().optional(),
  changed: z.boolean().optional(),
  policy: PolicySchema.optional(),
  pendingRequest: PendingRequestSchema.nullable().optional(),
});

export const DayPunchSchema = z.object({
  id: uuidSchema,
  type: z.string(),
  at: instantSchema,
  applied: z.boolean(),
  rejectReason: z.string().nullable(),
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
  endTime: z.string().nullable(),
  breakMinutes: integerSchema,
  projectId: uuidSchema.nullable(),
  workLocationId: uuidSchema.nullable().optional(),
  note: z.string().nullable(),
});

export const ChangeRequestSchema = z.object({
  id: uuidSchema,
  kind: RequestKindSchema,
  sessionId: uuidSchema.nullable(),
  createdAt: instantSchema,
  reason: z.string(),
  proposed: ProposedSessionSchema.nullable(),
});

export const DaySchema = z.object({
  date: dateSchema,
  sessions: z.array(DaySessionSchema),
  punches: z.array(DayPunchSchema),
  summary: DaySummarySchema,
  policy: DayPolicySchema.optional(),
  lock: DayLockSchema.nullable().optional(),
  requests: z.array(ChangeRequestSchema).optional(),
  holiday: HolidaySchema.nullable().optional(),
  absence: AbsenceSchema.nullable().optional(),
});

export type PendingRequest = z.infer<typeof PendingRequestSchema>;
export type DaySession = z.infer<typeof DaySessionSchema>;
export type DayPunch = z.infer<typeof DayPunchSchema>;
export type DayPolicy = z.infer<typeof DayPolicySchema>;
export type DayLock = z.infer<typeof DayLockSchema>;
export type ProposedSession = z.infer<typeof ProposedSessionSchema>;
export type ChangeRequest = z.infer<typeof ChangeRequestSchema>;
export type Day = z.infer<typeof DaySchema>;
