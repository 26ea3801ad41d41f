import { z } from "./zod";
import { dateSchema, instantSchema, integerBetween, integerSchema, uuidSchema } from "./formats";
import { AbsenceSchema, HolidaySchema } from "./shared";

export const WeekDaySchema = z.object({
  date: dateSchema,
  weekday: integerBetween(1, 7),
  today: z.boolean(),
  future: z.boolean(),
  outside: z.boolean(),
  inAccount: z.boolean(),
  targetMinutes: integerSchema,
  workedMinutes: integerSchema,
  breakMinutes: integerSchema,
  creditMinutes: integerSchema,
  balanceMinutes: z.nullable(integerSchema),
  holiday: z.nullable(HolidaySchema),
  absence: z.nullable(AbsenceSchema),
  flags: z.array(z.string()),
  pendingRequests: integerSchema,
});

export const WeekTotalsSchema = z.object({
  target: integerSchema,
  targetToDate: integerSchema,
  worked: integerSchema,
  credit: integerSchema,
  ist: integerSchema,
  balanceToDate: integerSchema,
  expectedCredit: integerSchema,
  remaining: integerSchema,
  over: integerSchema,
});

export const WeekOpenSessionSchema = z.object({
  sessionId: uuidSchema,
  date: dateSchema,
  startAt: instantSchema,
  breakMinutes: integerSchema,
});

export const WeekSchema = z.object({
  from: dateSchema,
  to: dateSchema,
  isoWeek: integerBetween(1, 53),
  today: dateSchema,
  days: z.array(WeekDaySchema),
  totals: WeekTotalsSchema,
  open: z.nullable(WeekOpenSessionSchema),
  serverTime: instantSchema,
});

export type WeekDay = z.infer<typeof WeekDaySchema>;
export type WeekTotals = z.infer<typeof WeekTotalsSchema>;
export type WeekOpenSession = z.infer<typeof WeekOpenSessionSchema>;
export type Week = z.infer<typeof WeekSchema>;
