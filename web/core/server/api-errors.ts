import type { ApiErrorCode } from "./records";

/** A server call that got no HTTP reply: time-out, refused, unreachable. */
export class NetworkError extends Error {
  override readonly name = "NetworkError";

  constructor(message: "Zeitüberschreitung" | "Server nicht erreichbar", cause?: unknown) {
    super(message, { cause });
  }
}

/** A server call whose reply was an error status or broke the contract. */
export class ApiError extends Error {
  override readonly name = "ApiError";
  readonly status: number;
  readonly code: ApiErrorCode | null;
  readonly reason: string | null;
  readonly details: string[];

  constructor(
    status: number,
    code: ApiErrorCode | null,
    message: string,
    reason: string | null = null,
    details: string[] = [],
  ) {
    super(message);
    this.status = status;
    this.code = code;
    this.reason = reason;
    this.details = details;
  }
}
