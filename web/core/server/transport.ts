import { hasShellBridge } from "../desktop/bridge";
import { shellFetch } from "../desktop/shell-commands";

export interface TransportRequest {
  method: string;
  headers: [string, string][];
  body?: string;
  signal?: AbortSignal;
}

/** Inside the shell its HTTP client answers; in a plain browser the browser's own fetch does. */
export function transportFetch(url: string, request: TransportRequest): Promise<Response> {
  if (hasShellBridge()) return shellFetch(url, request);
  return fetch(url, {
    method: request.method,
    headers: request.headers,
    body: request.body,
    signal: request.signal,
  });
}
