import { choosePunchFromMenu } from "../connection/punch-line";
import type { PunchType } from "../server/records";
import { updateState } from "../app-state/app-state";

const punchActions: ReadonlySet<string> = new Set<PunchType>(["clock_in", "clock_out", "break_start", "break_end"]);

/** Carries out a status-menu choice; the shell itself handles "quit". Punches go through the one line. */
export function dispatchTrayAction(action: string): void {
  if (punchActions.has(action)) {
    void choosePunchFromMenu(action as PunchType);
  } else if (action === "open") {
    updateState({ tab: "clock" });
  }
}
