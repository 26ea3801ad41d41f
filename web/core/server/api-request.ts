import type { z } from "zod/mini";
import { ApiError, NetworkError } from "./api-errors";
import { ApiErrorBodySchema } from "./records";
import { transportFetch } from "./transport";

export const defaultTimeoutMs = 15_000;

export interface RequestOptions<S extends z.ZodMiniType> {
  method?: string;
  apiKey?: string;
  body?: unknown;
  schema: S;
  timeoutMs?: number;
}

async function readJson(response: Response): Promise<{ ok: true; value: unknown } | { ok: false }> {
  try {
    return { ok: true, value: JSON.parse(await response.text()) as unknown };
  } catch {
    return { ok: false };
  }
}

async function errorFromReply(response: Response): Promise<ApiError> {
  const status = response.status;
  const json = await readJson(response);
  const parsed = json.ok ? ApiErrorBodySchema.safeParse(json.value) : null;
  if (!parsed?.success) return new ApiError(status, null, `HTTP ${status}`);
  const { code, message, reason, details } = parsed.data.error;
  return new ApiError(status, code, message, reason ?? null, details ?? []);
}

/**
 * One exchange with the server. The time-out covers the wait for status and headers;
 * reading the body is bounded by the same length again so that a stalled body cannot
 * hold a caller forever.
 */
export async function apiRequest<S extends z.ZodMiniType>(
  baseUrl: string,
  path: string,
  options: RequestOptions<S>,
): Promise<z.output<S>> {
  const timeoutMs = options.timeoutMs === undefined ? defaultTimeoutMs : options.timeoutMs;
  const controller = new AbortController();
  let timer = setTimeout(() => controller.abort(), timeoutMs);

  const headers: [string, string][] = [["Accept", "application/json"]];
  if (options.apiKey) headers.push(["Authorization", `Bearer ${options.apiKey}`]);
  const hasBody = options.body !== undefined;
  if (hasBody) headers.push(["Content-Type", "application/json"]);

  let response: Response;
  try {
    response = await transportFetch(`${baseUrl}/api/v1${path}`, {
      method: options.method ?? "GET",
      headers,
      body: hasBody ? JSON.stringify(options.body) : undefined,
      signal: controller.signal,
    });
  } catch (failure) {
    clearTimeout(timer);
    const timedOut = controller.signal.aborted;
    throw new NetworkError(timedOut ? "Zeitüberschreitung" : "Server nicht erreichbar", failure);
  }
  clearTimeout(timer);
  timer = setTimeout(() => controller.abort(), timeoutMs);

  try {
    if (response.status < 200 || response.status > 299) throw await errorFromReply(response);
    const json = await readJson(response);
    if (!json.ok) throw new ApiError(response.status, null, "Antwort ist kein JSON.");
    const parsed = options.schema.safeParse(json.value);
    if (!parsed.success) throw new ApiError(response.status, null, "Antwort entspricht nicht dem API-Vertrag.");
    return parsed.data;
  } finally {
    clearTimeout(timer);
  }
}
