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

// A body read that was given up for its time-out: by our own timer, or by the shell's
// HTTP client when nothing moved for too long.
function isTimeout(reason: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (reason instanceof DOMException && reason.name === "TimeoutError");
}

/**
 * The whole body as text. A body that does not arrive in time fails as a time-out, so that
 * a stalled reply is never taken for one that is not JSON.
 */
async function readText(response: Response, signal: AbortSignal): Promise<{ ok: true; text: string } | { ok: false }> {
  try {
    return { ok: true, text: await response.text() };
  } catch (failure) {
    if (isTimeout(failure, signal)) throw new NetworkError("Zeitüberschreitung", failure);
    return { ok: false };
  }
}

async function readJson(response: Response, signal: AbortSignal): Promise<{ ok: true; value: unknown } | { ok: false }> {
  const body = await readText(response, signal);
  if (!body.ok) return body;
  try {
    return { ok: true, value: JSON.parse(body.text) as unknown };
  } catch {
    return { ok: false };
  }
}

// Whether the reply came from another origin than the one asked, after a redirect.
function fromAnotherOrigin(asked: string, answered: string): boolean {
  if (answered === "") return false;
  try {
    return new URL(answered).origin !== new URL(asked).origin;
  } catch {
    return false;
  }
}

async function errorFromReply(response: Response, signal: AbortSignal): Promise<ApiError> {
  const status = response.status;
  // The status line came: a body that then stalls leaves the status, never "no answer".
  const json = await readJson(response, signal).catch(() => ({ ok: false }) as const);
  const parsed = json.ok ? ApiErrorBodySchema.safeParse(json.value) : null;
  if (!parsed?.success) return new ApiError(status, null, `HTTP ${status}`);
  const { code, message, reason, details } = parsed.data.error;
  return new ApiError(status, code, message, reason ?? null, details ?? []);
}

/**
 * One exchange with the server. The time-out covers the wait for status and headers;
 * reading the body is bounded by the same length again so that a stalled body cannot
 * hold a caller forever; a body given up so fails as a time-out, like a missing reply.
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

  const url = `${baseUrl}/api/v1${path}`;
  let response: Response;
  try {
    response = await transportFetch(url, {
      method: options.method ?? "GET",
      headers,
      body: hasBody ? JSON.stringify(options.body) : undefined,
      signal: controller.signal,
    });
  } catch (failure) {
    clearTimeout(timer);
    const timedOut = isTimeout(failure, controller.signal);
    throw new NetworkError(timedOut ? "Zeitüberschreitung" : "Server nicht erreichbar", failure);
  }
  clearTimeout(timer);
  timer = setTimeout(() => controller.abort(), timeoutMs);

  try {
    // Only the user's own server can refuse the key: another's 401 (the key was not sent
    // there) is a request that failed, and says nothing about the key.
    if (response.status === 401 && fromAnotherOrigin(url, response.url)) {
      throw new NetworkError("Server nicht erreichbar", new Error(`HTTP 401 from ${response.url} after a redirect`));
    }
    if (response.status < 200 || response.status > 299) throw await errorFromReply(response, controller.signal);
    const json = await readJson(response, controller.signal);
    if (!json.ok) throw new ApiError(response.status, null, "Antwort ist kein JSON.");
    const parsed = options.schema.safeParse(json.value);
    if (!parsed.success) throw new ApiError(response.status, null, "Antwort entspricht nicht dem API-Vertrag.");
    return parsed.data;
  } finally {
    clearTimeout(timer);
  }
}
