import { ApiError, NetworkError } from "../server/api";
import { errorMessage } from "../server/error-message";
import type { PunchResult } from "../server/records";
import { rejectText, rejectTexts } from "../clock/snapshot";

/**
 * What a reply says about the punch it answers, decided in one place for the post and the
 * upload alike: a verdict (the server took the punch, knew it already, or refused it for
 * good), or no verdict, which says nothing about the punch: it waits and goes again, and the
 * server takes a clientId once.
 */
export type Verdict =
  | { readonly kind: "taken"; readonly duplicate: boolean }
  | {
      readonly kind: "refused";
      /** What the refused punches keep: the server's code word, else its own text. */
      readonly reason: string;
      /** The German text the window and the notification show. */
      readonly text: string;
    }
  | { readonly kind: "none"; readonly why: NoVerdict };

/**
 * Why a reply is no verdict: `offline` no answer in time; `access` the server refused the key
 * (401); `later` the server asks to be asked again (5xx, 408, 429); `not-a-record` a reply that is
 * no record of the server interface (not JSON, not the record, 204, 304, a 4xx without an error
 * record); `unknown-endpoint` a 404 whose error record names no reason (a wrong address or a
 * server too old: the server does not know this endpoint).
 */
export type NoVerdict = "offline" | "access" | "later" | "not-a-record" | "unknown-endpoint";

function hasText(value: string | null | undefined): value is string {
  return typeof value === "string" && value !== "";
}

function isKnownReason(reason: string): boolean {
  return Object.prototype.hasOwnProperty.call(rejectTexts, reason);
}

/** The verdict of a punch's result as the server sent it in a post's or an upload's answer. */
export function verdictOfResult(result: PunchResult): Verdict {
  const reason = result.rejectReason;
  if (hasText(reason)) return { kind: "refused", reason, text: rejectText(reason) };
  return { kind: "taken", duplicate: result.duplicate };
}

/** The verdict of a failed post or upload (or a failed status read, which has no punch). */
export function verdictOfFailure(failure: unknown): Verdict {
  if (!(failure instanceof ApiError)) {
    // No HTTP reply (a NetworkError), or anything else that never reached the server's word.
    return { kind: "none", why: failure instanceof NetworkError ? "offline" : "later" };
  }
  const { status } = failure;
  if (status === 401) return { kind: "none", why: "access" };
  if (status >= 500 || status === 408 || status === 429 || failure.code === "rate_limited") {
    return { kind: "none", why: "later" };
  }
  if (status < 400 || status > 499 || failure.code === null) return { kind: "none", why: "not-a-record" };
  if (status === 404 && !hasText(failure.reason)) return { kind: "none", why: "unknown-endpoint" };
  // An error record about the punch: validation, 403, an employee not found, a month locked.
  const reason = hasText(failure.reason) ? failure.reason : failure.message || failure.code;
  const text = hasText(failure.reason) && isKnownReason(failure.reason) ? rejectText(failure.reason) : errorMessage(failure);
  return { kind: "refused", reason, text };
}
