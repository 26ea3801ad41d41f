import { z } from "./zod";
import {
  breakMinutesSchema,
  dateSchema,
  endTimeSchema,
  noteSchema,
  reasonSchema,
  timeSchema,
  uuidSchema,
} from "./formats";
import { StatusSchema } from "./status";

export const SessionCreateSchema = z.object({
  date: dateSchema,
  startTime: timeSchema,
  endTime: endTimeSchema,
  breakMinutes: z.optional(breakMinutesSchema),
  projectId: z.optional(z.nullable(uuidSchema)),
  workLocationId: z.optional(z.nullable(uuidSchema)),
  note: z.optional(z.nullable(noteSchema)),
  reason: reasonSchema,
  asBreak: z.optional(z.boolean()),
});

export const SessionUpdateSchema = z.object({
  action: z.literal("update"),
  startTime: timeSchema,
  endTime: z.optional(z.nullable(endTimeSchema)),
  breakMinutes: z.optional(breakMinutesSchema),
  projectId: z.optional(z.nullable(uuidSchema)),
  workLocationId: z.optional(z.nullable(uuidSchema)),
  note: z.optional(z.nullable(noteSchema)),
  reason: reasonSchema,
});

export const SessionDeleteSchema = z.object({
  action: z.literal("delete"),
  reason: reasonSchema,
});

export const SessionChangeSchema = z.discriminatedUnion("action", [SessionUpdateSchema, SessionDeleteSchema]);

export const SessionOutcomeSchema = z.discriminatedUnion("outcome", [
  z.object({
    outcome: z.literal("direct"),
    sessionIds: z.array(uuidSchema),
    status: z.optional(StatusSchema),
  }),
  z.object({
    outcome: z.literal("request"),
    requestId: uuidSchema,
    status: z.optional(StatusSchema),
  }),
]);

export type SessionCreate = z.infer<typeof SessionCreateSchema>;
export type SessionUpdate = z.infer<typeof SessionUpdateSchema>;
export type SessionDelete = z.infer<typeof SessionDeleteSchema>;
export type SessionChange = z.infer<typeof SessionChangeSchema>;
/** The update shape of a session change without its action word; the client adds it. */
export type SessionUpdateFields = Omit<SessionUpdate, "action">;
export type SessionOutcome = z.infer<typeof SessionOutcomeSchema>;
