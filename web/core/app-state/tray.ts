import { listen } from "../desktop/bridge";
import { isMobile, isNativeShell } from "../desktop/device";
import { setTrayState } from "../desktop/shell-commands";
import { getState, isConnected, punchesWaitForKey } from "./app-state";

/** A choice from the status menu, as the shell reports it with "tray:action". */
export type TrayAction = "clock_in" | "clock_out" | "break_start" | "break_end" | "open" | "quit";

function hasTray(): boolean {
  return isNativeShell && !isMobile;
}

/** Tells the status icon the clock state; never fails. */
export async function sendTrayState(running: boolean, paused: boolean, connected: boolean): Promise<void> {
  if (!hasTray()) return;
  try {
    await setTrayState({ running, paused, connected });
  } catch (failure) {
    console.warn("set_tray_state fehlgeschlagen", failure);
  }
}

export function pushTrayState(): Promise<void> {
  const state = getState();
  // A key in a locked keyring still takes punches: the menu offers them, a choice asks to unlock.
  const connected = isConnected(state) || punchesWaitForKey(state);
  const status = state.clock?.status ?? "out";
  return sendTrayState(connected && status !== "out", connected && status === "break", connected);
}

export async function listenTrayAction(handler: (action: string) => void): Promise<() => void> {
  if (!hasTray()) return () => undefined;
  return listen<unknown>("tray:action", (payload) => {
    if (typeof payload === "string") handler(payload);
  });
}
