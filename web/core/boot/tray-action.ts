import { isPunchRunning, submitPunch } from "../punches/punch";
import type { PunchType } from "../server/records";
import { subscribe, updateState } from "../app-state/app-state";

const punchActions: ReadonlySet<string> = new Set<PunchType>(["clock_in", "clock_out", "break_start", "break_end"]);

// A menu choice made while a punch runs: the menu cannot grey its items as the window does,
// so the choice is kept and made once that punch has ended. A later choice replaces it.
let pending: PunchType | null = null;
let stopWaiting: (() => void) | null = null;

function makePendingWhenFree(): void {
  if (pending === null || isPunchRunning()) return;
  const type = pending;
  pending = null;
  stopWaiting?.();
  stopWaiting = null;
  // Outside the state's notification that told us; a punch begun meanwhile makes it wait again.
  queueMicrotask(() => choosePunch(type));
}

function choosePunch(type: PunchType): void {
  if (!isPunchRunning()) {
    void submitPunch(type);
    return;
  }
  pending = type;
  // The end of a punch clears the state's busy flag, which notifies every listener.
  stopWaiting ??= subscribe(makePendingWhenFree);
}

/** Carries out a status-menu choice; the shell itself handles "quit". */
export function dispatchTrayAction(action: string): void {
  if (punchActions.has(action)) {
    choosePunch(action as PunchType);
  } else if (action === "open") {
    updateState({ tab: "clock" });
  }
}

export function resetTrayActionForTests(): void {
  stopWaiting?.();
  stopWaiting = null;
  pending = null;
}
