import { ApiError } from "../../core/server/api";
import { errorMessage } from "../../core/server/error-message";

export const serverTooOldText =
  "Der Server ist zu alt für diese Funktion. Sie steht nach einem Update des Horvant-Servers zur Verfügung.";

/** A 404 that names no record (no error body, or not_found without a reason) means the route is missing. */
export function isServerTooOld(failure: unknown): boolean {
  if (!(failure instanceof ApiError) || failure.status !== 404) return false;
  if (failure.code === null) return true;
  return failure.code === "not_found" && !failure.reason;
}

export function viewErrorMessage(failure: unknown): string {
  return isServerTooOld(failure) ? serverTooOldText : errorMessage(failure);
}
