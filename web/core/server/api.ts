import { apiRequest } from "./api-request";
import {
  DaySchema,
  OkResponseSchema,
  ProjectListSchema,
  PunchResponseSchema,
  SessionOutcomeSchema,
  StatusSchema,
  SyncResponseSchema,
  WeekSchema,
  WorkLocationListSchema,
  ConnectResponseSchema,
  type ConnectRequest,
  type Punch,
  type SessionCreate,
  type SessionUpdateFields,
} from "./records";

export { ApiError, NetworkError } from "./api-errors";
export { apiRequest, defaultTimeoutMs, type RequestOptions } from "./api-request";
export { normalizeServerUrl } from "./server-url";

/** Server address (normalised) and API key; every operation but connect takes it. */
export interface Connection {
  baseUrl: string;
  apiKey: string;
}

export const syncTimeoutMs = 30_000;

function clientNow(): string {
  return new Date().toISOString();
}

function dateQuery(path: string, date: string | undefined): string {
  return date ? `${path}?date=${encodeURIComponent(date)}` : path;
}

export const api = {
  status: (connection: Connection, timeoutMs?: number) =>
    apiRequest(connection.baseUrl, "/status", { apiKey: connection.apiKey, schema: StatusSchema, timeoutMs }),

  punch: (connection: Connection, punch: Punch) =>
    apiRequest(connection.baseUrl, "/punches", {
      method: "POST",
      apiKey: connection.apiKey,
      body: { punch, clientNow: clientNow() },
      schema: PunchResponseSchema,
    }),

  sync: (connection: Connection, punches: Punch[]) =>
    apiRequest(connection.baseUrl, "/sync", {
      method: "POST",
      apiKey: connection.apiKey,
      body: { punches, clientNow: clientNow() },
      schema: SyncResponseSchema,
      timeoutMs: syncTimeoutMs,
    }),

  day: (connection: Connection, date?: string) =>
    apiRequest(connection.baseUrl, dateQuery("/day", date), { apiKey: connection.apiKey, schema: DaySchema }),

  projects: (connection: Connection) =>
    apiRequest(connection.baseUrl, "/projects", { apiKey: connection.apiKey, schema: ProjectListSchema }),

  workLocations: (connection: Connection) =>
    apiRequest(connection.baseUrl, "/work-locations", {
      apiKey: connection.apiKey,
      schema: WorkLocationListSchema,
    }),

  week: (connection: Connection, date?: string) =>
    apiRequest(connection.baseUrl, dateQuery("/week", date), { apiKey: connection.apiKey, schema: WeekSchema }),

  createSession: (connection: Connection, body: SessionCreate) =>
    apiRequest(connection.baseUrl, "/sessions", {
      method: "POST",
      apiKey: connection.apiKey,
      body,
      schema: SessionOutcomeSchema,
    }),

  updateSession: (connection: Connection, id: string, fields: SessionUpdateFields) => {
    // An action key among the fields must neither survive nor keep its place.
    const { action: _ignored, ...rest } = fields as SessionUpdateFields & { action?: unknown };
    return apiRequest(connection.baseUrl, `/sessions/${encodeURIComponent(id)}`, {
      method: "POST",
      apiKey: connection.apiKey,
      body: { ...rest, action: "update" },
      schema: SessionOutcomeSchema,
    });
  },

  deleteSession: (connection: Connection, id: string, reason: string) =>
    apiRequest(connection.baseUrl, `/sessions/${encodeURIComponent(id)}`, {
      method: "POST",
      apiKey: connection.apiKey,
      body: { action: "delete", reason },
      schema: SessionOutcomeSchema,
    }),

  withdraw: (connection: Connection, changeRequestId: string) =>
    apiRequest(connection.baseUrl, `/change-requests/${encodeURIComponent(changeRequestId)}/withdraw`, {
      method: "POST",
      apiKey: connection.apiKey,
      schema: OkResponseSchema,
    }),

  connect: (baseUrl: string, request: ConnectRequest) =>
    apiRequest(baseUrl, "/connect", { method: "POST", body: request, schema: ConnectResponseSchema }),
};
