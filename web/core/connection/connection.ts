import { deleteApiKey, saveApiKey } from "../storage/api-key";
import { api, normalizeServerUrl } from "../server/api";
import { makeDeviceName } from "../desktop/device";
import { errorMessage } from "../server/error-message";
import type { Employee, Organization, Status } from "../server/records";
import type { ConnectLink } from "./links";
import {
  connectionEnded,
  connectionStored,
  emptyQueue,
  newConnectionIdentity,
  nextOrder,
  restoreLedger,
  take,
  waitingCount,
  type LedgerSnapshot,
} from "../punches/ledger";
import { getState, isConnected, updateState, type AppState, type ReplaceQuestion } from "../app-state/app-state";
import { saveStoredKeys } from "../storage/load-save";
import { unreadableQueued } from "../storage/stored-unread";
import { loadProjects, refreshStatus } from "../punches/server-status";
import { pushTrayState } from "../app-state/tray";

export const noLinkAddressText =
  "Der Verbindungslink enthält keine Server-Adresse. Trage den Server manuell ein.";
export const missingKeyText = "API-Key fehlt.";

export function disconnectFailedText(failure: unknown): string {
  const reason = errorMessage(failure).replace(/\.+$/, "");
  return `Trennen fehlgeschlagen: ${reason}. Die App bleibt verbunden, keine Buchung geht verloren.`;
}

// Whether the state's connection goes to this server and employee; the queue was made for it.
function samePlace(state: AppState, baseUrl: string, employee: Employee): boolean {
  return state.baseUrl === baseUrl && state.employee !== null && state.employee.id === employee.id;
}

function fullName(employee: Employee | null): string | null {
  const name = employee ? [employee.firstName, employee.lastName].filter(Boolean).join(" ") : "";
  return name !== "" ? name : null;
}

// The answer to the open question; a newer question answers the older one with no.
let answerQuestion: ((agreed: boolean) => void) | null = null;

function askToReplace(question: ReplaceQuestion): Promise<boolean> {
  answerQuestion?.(false);
  return new Promise((resolve) => {
    const answer = (agreed: boolean) => {
      if (answerQuestion !== answer) return;
      answerQuestion = null;
      // From "Verbinden" until the new connection is stored no punch and no request starts.
      updateState({ replaceQuestion: null, ...(agreed ? { replacing: true } : {}) });
      resolve(agreed);
    };
    answerQuestion = answer;
    updateState({ replaceQuestion: question });
  });
}

/**
 * Whether a connection to another place needs the user's word first: it would take a working
 * connection or the waiting punches away. Resolves true when it may go ahead.
 */
function mayReplace(
  by: ReplaceQuestion["by"],
  toUrl: string,
  answerUrl: string,
  employee: Employee,
): Promise<boolean> {
  const before = getState();
  const same = toUrl === answerUrl && samePlace(before, toUrl, employee);
  // A stored connection whose key cannot be read now is still one.
  const connection = isConnected(before) || before.keyUnreadable;
  if (same || (!connection && waitingCount() + unreadableQueued() === 0)) return Promise.resolve(true);
  return askToReplace({
    by,
    fromUrl: before.baseUrl ?? "",
    fromName: fullName(before.employee),
    toUrl,
    answerUrl: answerUrl === toUrl ? null : answerUrl,
    toName: fullName(employee),
  });
}

/** The user's word on the open question whether a link or a typed key may replace the connection. */
export function answerReplaceQuestion(agreed: boolean): void {
  answerQuestion?.(agreed);
}

/**
 * Keeps a new connection under an identity of its own: the key in the secure store first, then
 * the file and the state. Nothing is asked of the server meanwhile. Gives the new identity.
 */
export async function storeConnection(
  baseUrl: string,
  apiKey: string,
  employee: Employee,
  organization: Organization,
  keepQueue = samePlace(getState(), baseUrl, employee),
): Promise<number> {
  updateState({ replacing: true });
  try {
    // Waiting punches belong to the server and employee they were made for: another connection
    // never gets them. Taken out first, they come back when the key cannot be kept.
    const dropped: LedgerSnapshot | null = keepQueue ? null : await emptyQueue();
    try {
      await saveApiKey(apiKey);
    } catch (failure) {
      if (dropped !== null) await restoreLedger(dropped).catch(() => undefined);
      throw failure;
    }
    // Another server's or employee's projects are not this one's: the choice starts empty.
    const settings = dropped !== null ? { ...getState().settings, lastProjectId: null } : getState().settings;
    await saveStoredKeys({ baseUrl, employee, organization, ...(dropped !== null ? { settings } : {}) });
    const connectionId = newConnectionIdentity();
    updateState({
      settings,
      baseUrl,
      apiKey,
      keyUnreadable: false,
      keyLocked: false,
      employee,
      organization,
      connected: true,
      online: true,
      error: null,
      workLocations: null,
      tab: "clock",
      connectionId,
      replacing: false,
    });
    connectionStored(keepQueue);
    await loadProjects();
    await pushTrayState();
    return connectionId;
  } finally {
    endReplacing();
  }
}

// The agreed replacement ends, stored or not: requests may start again.
function endReplacing(): void {
  if (getState().replacing) updateState({ replacing: false });
}

function normalizedOrNull(text: string): string | null {
  try {
    return normalizeServerUrl(text);
  } catch {
    return null;
  }
}

/** Connects with the one-time token of a link; rejects with the failure it also reports. */
export async function connectWithLink(link: ConnectLink): Promise<void> {
  updateState({ busy: true, error: null });
  try {
    const address =
      typeof link.url === "string" && link.url !== "" ? normalizeServerUrl(link.url) : getState().baseUrl;
    if (address === null || address === "") throw new Error(noLinkAddressText);
    const answer = await api.connect(address, { token: link.token, deviceName: makeDeviceName() });
    const keep = normalizedOrNull(answer.baseUrl) ?? address;
    // A link from outside must not take a working connection or waiting punches to another
    // server or employee without the user's word; until then nothing here changes. The server
    // is the one the link reached: its answer may name any address.
    if (!(await mayReplace("link", address, keep, answer.employee))) return;
    const keepQueue = address === keep && samePlace(getState(), keep, answer.employee);
    await storeConnection(keep, answer.apiKey, answer.employee, answer.organization, keepQueue);
    await refreshStatus();
  } catch (failure) {
    updateState({ error: errorMessage(failure) });
    throw failure;
  } finally {
    updateState({ busy: false });
    endReplacing();
  }
}

/**
 * Connects with a typed address and key, testing the key with a status read first.
 * Resolves false when the user kept the current connection instead.
 */
export async function connectWithKey(serverUrl: string, apiKey: string): Promise<boolean> {
  const key = apiKey.trim();
  updateState({ busy: true, error: null });
  try {
    const address = normalizeServerUrl(serverUrl);
    if (key === "") throw new Error(missingKeyText);
    const sent = nextOrder();
    const status: Status = await api.status({ baseUrl: address, apiKey: key });
    // A key for another server or employee would take the waiting punches away: ask as for a link.
    // The stored key at its own server is the same connection, whoever it names.
    const state = getState();
    const sameKey = state.baseUrl === address && state.apiKey === key;
    if (!sameKey && !(await mayReplace("key", address, address, status.employee))) return false;
    const identity = await storeConnection(address, key, status.employee, status.organization);
    // The key's test read is the new connection's first status (a disconnect meanwhile wins).
    await take({ connection: { baseUrl: address, apiKey: key }, identity, sent }, { status }, "status");
    return true;
  } catch (failure) {
    updateState({ error: errorMessage(failure) });
    throw failure;
  } finally {
    updateState({ busy: false });
    endReplacing();
  }
}

/**
 * Ends the connection: queue, key, file and state in that order. When the queue cannot be
 * written or the key cannot be deleted, the connection stays as it was, queue included, and
 * the call rejects with a text for the user. The server address is kept.
 */
export async function disconnect(): Promise<void> {
  let queued: LedgerSnapshot;
  try {
    queued = await emptyQueue();
  } catch (failure) {
    throw new Error(disconnectFailedText(failure));
  }
  try {
    await deleteApiKey();
  } catch (failure) {
    console.warn("delete_api_key fehlgeschlagen", failure);
    await restoreLedger(queued).catch(() => undefined);
    throw new Error(disconnectFailedText(failure));
  }
  const settings = { ...getState().settings, lastProjectId: null };
  await connectionEnded();
  await saveStoredKeys({
    employee: null,
    organization: null,
    projects: [],
    settings,
  });
  updateState({
    apiKey: null,
    keyUnreadable: false,
    keyLocked: false,
    employee: null,
    organization: null,
    projects: [],
    workLocations: null,
    connected: true,
    error: null,
    clockOffsetSeconds: null,
    lastSyncAt: null,
    tab: "clock",
    settings,
    connectionId: newConnectionIdentity(),
  });
  await pushTrayState();
}
