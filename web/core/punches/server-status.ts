import { api, ApiError, NetworkError } from "../server/api";
import { errorMessage } from "../server/error-message";
import type { Status } from "../server/records";
import { snapshotFromStatus, type ClockSnapshot } from "../clock/snapshot";
import { getConnection, getState, isCurrentConnection, updateState } from "../app-state/app-state";
import { saveStored, saveStoredKeys } from "../storage/load-save";
import { pushTrayState } from "../app-state/tray";

export const clockSkewThresholdSeconds = 300;

function ignore(): void {}

/** Takes a snapshot into the state; the store write and the status-icon push are not awaited. */
export function setClock(snapshot: ClockSnapshot): void {
  updateState({ clock: snapshot });
  saveStored("clock", snapshot).catch(ignore);
  void pushTrayState();
}

/** The server's status wins over the local picture. */
export function applyStatus(status: Status): void {
  updateState({
    employee: status.employee,
    organization: status.organization,
    clockOffsetSeconds: status.clockOffsetSeconds,
    connected: true,
    online: true,
  });
  saveStoredKeys({ employee: status.employee, organization: status.organization }).catch(ignore);
  setClock(snapshotFromStatus(status));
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
