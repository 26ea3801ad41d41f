import { deleteApiKey, saveApiKey } from "./api-key";
import { api, normalizeServerUrl } from "./api";
import { makeDeviceName } from "./device";
import { errorMessage } from "./errors";
import type { Employee, Organization } from "./records";
import type { ConnectLink } from "./links";
import { clearQueue } from "./queue";
import { getState, isCurrentConnection, updateState } from "./state";
import { saveStoredKeys } from "./store";
import { applyStatus, loadProjects, refreshStatus } from "./status";
import { pushTrayState } from "./tray";

export const noLinkAddressText =
  "Der Verbindungslink enthält keine Server-Adresse. Trage den Server manuell ein.";
export const missingKeyText = "API-Key fehlt.";

/** Keeps a new connection: the key in the secure store first, then the file and the state. */
export async function storeConnection(
  baseUrl: string,
  apiKey: string,
  employee: Employee,
  organization: Organization,
): Promise<void> {
  await saveApiKey(apiKey);
  await saveStoredKeys({ baseUrl, employee, organization, rejected: [] });
  updateState({
    baseUrl,
    apiKey,
    keyUnreadable: false,
    employee,
    organization,
    connected: true,
    online: true,
    error: null,
    rejected: [],
    workLocations: null,
    tab: "clock",
  });
  await loadProjects();
  await pushTrayState();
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
    await storeConnection(keep, answer.apiKey, answer.employee, answer.organization);
    await refreshStatus();
  } catch (failure) {
    updateState({ error: errorMessage(failure) });
    throw failure;
  } finally {
    updateState({ busy: false });
  }
}

/** Connects with a typed address and key, testing the key with a status read first. */
export async function connectWithKey(serverUrl: string, apiKey: string): Promise<void> {
  const key = apiKey.trim();
  updateState({ busy: true, error: null });
  try {
    const address = normalizeServerUrl(serverUrl);
    if (key === "") throw new Error(missingKeyText);
    const status = await api.status({ baseUrl: address, apiKey: key });
    await storeConnection(address, key, status.employee, status.organization);
    // A disconnect while the connection was being stored wins.
    if (isCurrentConnection({ baseUrl: address, apiKey: key })) applyStatus(status);
  } catch (failure) {
    updateState({ error: errorMessage(failure) });
    throw failure;
  } finally {
    updateState({ busy: false });
  }
}

/**
 * Ends the connection: queue, key, file and state in that order; a failed step
 * stops there (and rejects) without a message. The server address is kept.
 */
export async function disconnect(): Promise<void> {
  await clearQueue();
  try {
    await deleteApiKey();
  } catch (failure) {
    console.warn("delete_api_key fehlgeschlagen", failure);
    throw failure;
  }
  const settings = { ...getState().settings, lastProjectId: null };
  await saveStoredKeys({
    employee: null,
    organization: null,
    projects: [],
    settings,
    clock: null,
    rejected: [],
  });
  updateState({
    apiKey: null,
    keyUnreadable: false,
    employee: null,
    organization: null,
    projects: [],
    workLocations: null,
    clock: null,
    rejected: [],
    connected: true,
    error: null,
    clockOffsetSeconds: null,
    lastSyncAt: null,
    tab: "clock",
    settings,
  });
  await pushTrayState();
}
