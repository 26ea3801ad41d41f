import { api } from "../server/api";
import type { Status } from "../server/records";
import { clockSkewThresholdSeconds } from "../clock/snapshot";
import { getState, updateState } from "../app-state/app-state";
import { saveStored } from "../storage/load-save";
import { ask, isCurrent, take, takeStatusNow } from "./ledger";
import { verdictOfFailure } from "./verdict";

export { clockSkewThresholdSeconds };
export { accessRejected } from "./ledger";

/**
 * A status that came with another answer of the server (a session's outcome): taken by the
 * ledger as any status, so that it never takes the clock back behind a newer one.
 */
export function applyStatus(status: Status): void {
  takeStatusNow(status);
}

/** Reads the server's status and gives it to the ledger; gives whether it was taken. Never fails. */
export async function refreshStatus(timeoutMs?: number): Promise<boolean> {
  const ticket = ask();
  if (ticket === null) return false;
  let status: Status;
  try {
    status = await api.status(ticket.connection, timeoutMs);
  } catch (failure) {
    await take(ticket, { punches: [], failure }, "status");
    return false;
  }
  return (await take(ticket, { status }, "status")).current;
}

/** Reloads the project list; failures other than offline and refused access pass silently. */
export async function loadProjects(): Promise<void> {
  const ticket = ask();
  if (ticket === null) return;
  try {
    const { projects } = await api.projects(ticket.connection);
    if (!isCurrent(ticket)) return;
    updateState({ projects });
    await saveStored("projects", projects);
  } catch (failure) {
    const verdict = verdictOfFailure(failure);
    // Only no answer and a refused key tell anything here; the ledger says it for the connection.
    if (verdict.kind === "none" && (verdict.why === "offline" || verdict.why === "access")) {
      await take(ticket, { punches: [], failure }, "check");
    }
  }
}

export function clockSkewWarning(): string | null {
  const off = getState().clockOffsetSeconds;
  if (off === null || off === undefined || Math.abs(off) <= clockSkewThresholdSeconds) return null;
  const minutes = Math.floor(Math.abs(off) / 60 + 0.5);
  const direction = off > 0 ? "nach" : "vor";
  return `Die Uhr dieses Geräts geht ${minutes} Minuten ${direction}. Stempelzeiten werden vom Server korrigiert.`;
}
