import { listen } from "../desktop/bridge";
import { isMobile, isNativeShell } from "../desktop/device";
import { setTrayState } from "../desktop/shell-commands";
import type { ClockSnapshot } from "../clock/snapshot";
import { getState, isConnected, punchesWaitForKey } from "./app-state";

/** A choice from the status menu, as the shell reports it with "tray:action". */
export type TrayAction = "clock_in" | "clock_out" | "break_start" | "break_end" | "open" | "quit";

function hasTray(): boolean {
  return isNativeShell && !isMobile;
}

// The flags sent last: the shell applies states in the order sent, so the same flags again
// change nothing there (a page loaded anew starts without them).
let lastSent: string | null = null;

/** Tells the status icon the clock state; never fails. */
export async function sendTrayState(running: boolean, paused: boolean, connected: boolean, afterWrite = false): Promise<void> {
  if (!hasTray()) return;
  const flags = `${running} ${paused} ${connected}`;
  if (flags === lastSent) return;
  lastSent = flags;
  try {
    await setTrayState(afterWrite ? { running, paused, connected, afterWrite } : { running, paused, connected });
  } catch (failure) {
    if (lastSent === flags) lastSent = null;
    console.warn("set_tray_state fehlgeschlagen", failure);
  }
}

export function resetTrayForTests(): void {
  lastSent = null;
}

function pushTrayStateOf(clock: ClockSnapshot | null, afterWrite: boolean): Promise<void> {
  const state = getState();
  // A key in a locked keyring still takes punches: the menu offers them, a choice asks to unlock.
  const connected = isConnected(state) || punchesWaitForKey(state);
  const status = clock?.status ?? "out";
  return sendTrayState(connected && status !== "out", connected && status === "break", connected, afterWrite);
}

export function pushTrayState(): Promise<void> {
  return pushTrayStateOf(getState().clock, false);
}

/**
 * The status icon shows `clock` once the store's disk writes asked for until now have ended: the
 * shell turns it when the file holds them, without the answer's way back through the document.
 */
export function pushTrayStateAfterWrite(clock: ClockSnapshot | null): Promise<void> {
  return pushTrayStateOf(clock, true);
}

export async function listenTrayAction(handler: (action: string) => void): Promise<() => void> {
  if (!hasTray()) return () => undefined;
  return listen<unknown>("tray:action", (payload) => {
    if (typeof payload === "string") handler(payload);
  });
}
