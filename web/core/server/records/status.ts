import { z } from "./zod";
import { ClockStateSchema, PunchTypeSchema } from "./enums";
import { codePointString, instantSchema, integerSchema, uuidSchema } from "./formats";
import { DaySummarySchema, EmployeeSchema, OrganizationSchema } from "./shared";

export const StatusSchema = z.object({
  employee: EmployeeSchema,
  organization: OrganizationSchema,
  state: ClockStateSchema,
  since: z.nullable(instantSchema),
  projectId: z.nullable(uuidSchema),
  workLocationId: z.optional(z.nullable(uuidSchema)),
  today: DaySummarySchema,
  serverTime: instantSchema,
  clockOffsetSeconds: z.nullable(integerSchema),
  openBreakMinutes: z.optional(integerSchema),
});

export const PunchSchema = z.object({
  clientId: uuidSchema,
  type: PunchTypeSchema,
  at: instantSchema,
  projectId: z.optional(z.nullable(uuidSchema)),
  workLocationId: z.optional(z.nullable(uuidSchema)),
  note: z.optional(codePointString(0, 200)),
});

export const PunchRequestSchema = z.object({
  punch: PunchSchema,
  clientNow: instantSchema,
});

export const syncBatchLimit = 200;

export const SyncRequestSchema = z.object({
  punches: z.array(PunchSchema).check(z.maxLength(syncBatchLimit)),
  clientNow: instantSchema,
});

export const PunchResultSchema = z.object({
  clientId: uuidSchema,
  punchId: z.nullable(uuidSchema),
  applied: z.boolean(),
  duplicate: z.boolean(),
  rejectReason: z.nullable(z.string()),
  correctedAt: z.nullable(instantSchema),
});

export const PunchResponseSchema = z.object({
  result: PunchResultSchema,
  status: StatusSchema,
});

export const SyncResponseSchema = z.object({
  results: z.array(PunchResultSchema),
  status: StatusSchema,
});

export type Status = z.infer<typeof StatusSchema>;
export type Punch = z.infer<typeof PunchSchema>;
export type PunchRequest = z.infer<typeof PunchRequestSchema>;
export type SyncRequest = z.infer<typeof SyncRequestSchema>;
export type PunchResult = z.infer<typeof PunchResultSchema>;
export type PunchResponse = z.infer<typeof PunchResponseSchema>;
export type SyncResponse = z.infer<typeof SyncResponseSchema>;
