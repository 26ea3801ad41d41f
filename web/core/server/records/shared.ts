import { z } from "./zod";
import { DayPartSchema, PolicyAllowedSchema, WorkLocationKindSchema } from "./enums";
import { dateSchema, integerSchema, uuidSchema } from "./formats";

export const EmployeeSchema = z.object({
  id: uuidSchema,
  firstName: z.string(),
  lastName: z.string(),
});

export const OrganizationSchema = z.object({
  id: z.string(),
  name: z.string(),
  timezone: z.string(),
});

export const DaySummarySchema = z.object({
  date: dateSchema,
  workedMinutes: integerSchema,
  breakMinutes: integerSchema,
  targetMinutes: integerSchema,
  balanceMinutes: integerSchema,
  creditMinutes: z.optional(integerSchema),
  flags: z.array(z.string()),
});

export const PolicySchema = z.object({
  allowed: PolicyAllowedSchema,
  reason: z.optional(z.string()),
  message: z.string(),
});

export const HolidaySchema = z.object({
  name: z.string(),
  fraction: z.number(),
});

export const AbsenceSchema = z.object({
  kind: z.string(),
  dayPart: DayPartSchema,
});

export const ProjectSchema = z.object({
  id: uuidSchema,
  name: z.string(),
  code: z.nullable(z.string()),
});

export const WorkLocationSchema = z.object({
  id: uuidSchema,
  name: z.string(),
  kind: WorkLocationKindSchema,
});

export type Employee = z.infer<typeof EmployeeSchema>;
export type Organization = z.infer<typeof OrganizationSchema>;
export type DaySummary = z.infer<typeof DaySummarySchema>;
export type Policy = z.infer<typeof PolicySchema>;
export type Holiday = z.infer<typeof HolidaySchema>;
export type Absence = z.infer<typeof AbsenceSchema>;
export type Project = z.infer<typeof ProjectSchema>;
export type WorkLocation = z.infer<typeof WorkLocationSchema>;
