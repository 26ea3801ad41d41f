import { dispatchTrayAction } from "./tray-action";
import { connectWithLink } from "../connection/connection";
import { keyReadAskedByUser, readUnreadableKey } from "../connection/key-recovery";
import { startDeepLinkIntake } from "../connection/links";
import { syncQueue } from "../punches/punch";
import { clearSaveFailure, loadLedger } from "../punches/ledger";
import { applyAlwaysOnTop } from "../desktop/system-services";
import { applyTheme } from "../app-state/settings";
import { updateState } from "../app-state/app-state";
import { refreshStatus, loadProjects } from "../punches/server-status";
import { loadStoredState } from "../storage/load-save";
import { listenStoreWrittenAgain } from "../storage/store-backend";
import { listenTrayAction, pushTrayState } from "../app-state/tray";

export const syncIntervalMs = 60_000;
export const statusRefreshIntervalMs = 900_000;

let bootPromise: Promise<void> | null = null;

// The page keeps its timers and listeners for its whole life; tests stop them here.
const stopsForTests: Array<() => void> = [];

/**
 * Starts the triggers of the background upload; starting them does not upload. A key
 * that could not be read at boot is read again first, so the upload can follow.
 */
export function startBackgroundSync(): () => void {
  // Only the user's own triggers (focus, the window shown) may ask to unlock the keyring.
  const tick = (byUser = false) => void readUnreadableKey(byUser).then(() => syncQueue());
  const timer = setInterval(tick, syncIntervalMs);
  const onFocus = () => tick(true);
  const hasWindow = typeof window !== "undefined";
  const onOnline = () => {
    updateState({ online: true });
    tick();
  };
  const onOffline = () => updateState({ online: false });
  const onVisibility = () => {
    if (document.visibilityState !== "visible") return;
    keyReadAskedByUser();
    tick(true);
  };
  if (hasWindow) {
    window.addEventListener("focus", onFocus);
    window.addEventListener("online", onOnline);
    window.addEventListener("offline", onOffline);
  }
  if (typeof document !== "undefined") document.addEventListener("visibilitychange", onVisibility);
  return () => {
    clearInterval(timer);
    if (hasWindow) {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("online", onOnline);
      window.removeEventListener("offline", onOffline);
    }
    if (typeof document !== "undefined") document.removeEventListener("visibilitychange", onVisibility);
  };
}

export async function runBoot(): Promise<void> {
  const stored = await loadStoredState();
  applyTheme(stored.settings.theme);
  updateState({
    baseUrl: stored.baseUrl,
    apiKey: stored.apiKey,
    keyUnreadable: stored.keyUnreadable,
    keyLocked: stored.keyLocked,
    employee: stored.employee,
    organization: stored.organization,
    projects: stored.projects,
    settings: stored.settings,
  });
  // The clock shown is computed from the file's clock and queue, as after any status.
  loadLedger(stored);
  updateState({ booted: true });
  await listenTrayAction(dispatchTrayAction);
  await startDeepLinkIntake((link) => {
    connectWithLink(link).catch(() => undefined);
  });
  stopsForTests.push(await listenStoreWrittenAgain(clearSaveFailure));
  if (stored.settings.alwaysOnTop === true) void applyAlwaysOnTop(true);
  await pushTrayState();
  if (stored.baseUrl && stored.apiKey) {
    const hasQueue = stored.queue.length > 0;
    void (async () => {
      if (hasQueue) await syncQueue();
      else await refreshStatus();
      await loadProjects();
    })();
  }
  stopsForTests.push(startBackgroundSync());
  const refresh = setInterval(() => void refreshStatus(), statusRefreshIntervalMs);
  stopsForTests.push(() => clearInterval(refresh));
}

/** The one boot of the page; later calls give the same promise. */
export function boot(): Promise<void> {
  if (bootPromise === null) {
    bootPromise = runBoot();
    // A failed boot reports nothing; callers that wait still see the failure.
    bootPromise.catch(() => undefined);
  }
  return bootPromise;
}

export function resetBootForTests(): void {
  while (stopsForTests.length > 0) stopsForTests.pop()?.();
  bootPromise = null;
}
