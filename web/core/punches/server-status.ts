import { api, ApiError, NetworkError } from "../server/api";
import { errorMessage } from "../server/error-message";
import type { Status } from "../server/records";
import { clockSkewThresholdSeconds, snapshotFromStatus, withWaitingPunches, type ClockSnapshot } from "../clock/snapshot";
import { getConnection, getState, isCurrentConnection, orgTimeZone, updateState } from "../app-state/app-state";
import { saveStored, saveStoredKeys } from "../storage/load-save";
import { pushTrayState } from "../app-state/tray";

export { clockSkewThresholdSeconds };

function ignore(): void {}

/** Takes a snapshot into the state; the store write and the status-icon push are not awaited. */
export function setClock(snapshot: ClockSnapshot): void {
  updateState({ clock: snapshot });
  saveStored("clock", snapshot).catch(ignore);
  void pushTrayState();
}

// Up to one upload batch of waiting punches is laid over a status; a longer queue (days offline)
// keeps the local picture, which already holds every punch made, until the upload has caught up,
// so that each batch's status does not cost a replay of everything behind it.
export const statusReplayLimit = 200;

function clockAfterStatus(status: Status): ClockSnapshot {
  const { clock, queue } = getState();
  if (queue.length > statusReplayLimit && clock !== null) return clock;
  return withWaitingPunches(snapshotFromStatus(status), queue, orgTimeZone());
}

/**
 * The server's status wins over the local picture once it has answered every punch: those still
 * waiting in the queue (its posted punch included) are applied on top, so that the clock never
 * goes back behind a punch the user made.
 */
export function applyStatus(status: Status): void {
  updateState({
    employee: status.employee,
    organization: status.organization,
    clockOffsetSeconds: status.clockOffsetSeconds,
    connected: true,
    online: true,
  });
  saveStoredKeys({ employee: status.employee, organization: status.organization }).catch(ignore);
  setClock(clockAfterStatus(status));
}

/** The server refused the key: no further calls until a new connection or a disconnect. */
export function accessRejected(): void {
  updateState({ connected: false, error: null });
  void pushTrayState();
}

export function markOfflineOnNetworkError(failure: unknown): boolean {
  if (!(failure instanceof NetworkError)) return false;
  updateState({ online: false });
  return true;
}

export function isAccessRefusal(failure: unknown): boolean {
  return failure instanceof ApiError && failure.status === 401;
}

/** Reads and applies the server's status; gives whether that worked. Never fails. */
export async function refreshStatus(timeoutMs?: number): Promise<boolean> {
  const connection = getConnection();
  if (connection === null) return false;
  try {
    const status = await api.status(connection, timeoutMs);
    if (!isCurrentConnection(connection)) return false;
    applyStatus(status);
    return true;
  } catch (failure) {
    if (!isCurrentConnection(connection)) return false;
    if (markOfflineOnNetworkError(failure)) return false;
    if (isAccessRefusal(failure)) accessRejected();
    else updateState({ error: errorMessage(failure) });
    return false;
  }
}

/** Reloads the project list; failures other than offline and refused access pass silently. */
export async function loadProjects(): Promise<void> {
  const connection = getConnection();
  if (connection === null) return;
  try {
    const { projects } = await api.projects(connection);
    if (!isCurrentConnection(connection)) return;
    updateState({ projects });
    await saveStored("projects", projects);
  } catch (failure) {
    if (!isCurrentConnection(connection)) return;
    if (markOfflineOnNetworkError(failure)) return;
    if (isAccessRefusal(failure)) accessRejected();
  }
}

export function clockSkewWarning(): string | null {
  const off = getState().clockOffsetSeconds;
  if (off === null || off === undefined || Math.abs(off) <= clockSkewThresholdSeconds) return null;
  const minutes = Math.floor(Math.abs(off) / 60 + 0.5);
  const direction = off > 0 ? "nach" : "vor";
  return `Die Uhr dieses Geräts geht ${minutes} Minuten ${direction}. Stempelzeiten werden vom Server korrigiert.`;
}
