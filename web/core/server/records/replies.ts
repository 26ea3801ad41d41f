import { z } from "./zod";
import { ApiErrorCodeSchema } from "./enums";
import { codePointString, urlSchema } from "./formats";
import { EmployeeSchema, OrganizationSchema, ProjectSchema, WorkLocationSchema } from "./shared";

export const ProjectListSchema = z.object({
  projects: z.array(ProjectSchema),
});

export const WorkLocationListSchema = z.object({
  workLocations: z.array(WorkLocationSchema),
});

export const OkResponseSchema = z.object({
  ok: z.literal(true),
});

export const ConnectRequestSchema = z.object({
  token: codePointString(32),
  deviceName: codePointString(1, 60),
});

export const ConnectResponseSchema = z.object({
  apiKey: z.string(),
  baseUrl: urlSchema,
  employee: EmployeeSchema,
  organization: OrganizationSchema,
});

export const ApiErrorBodySchema = z.object({
  error: z.object({
    code: ApiErrorCodeSchema,
    message: z.string(),
    reason: z.optional(z.string()),
    details: z.optional(z.array(z.string())),
  }),
});

export type ProjectList = z.infer<typeof ProjectListSchema>;
export type WorkLocationList = z.infer<typeof WorkLocationListSchema>;
export type OkResponse = z.infer<typeof OkResponseSchema>;
export type ConnectRequest = z.infer<typeof ConnectRequestSchema>;
export type ConnectResponse = z.infer<typeof ConnectResponseSchema>;
export type ApiErrorBody = z.infer<typeof ApiErrorBodySchema>;
