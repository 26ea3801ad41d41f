import { submitPunch } from "../punches/punch";
import type { PunchType } from "../server/records";
import { updateState } from "../app-state/app-state";

const punchActions: ReadonlySet<string> = new Set<PunchType>(["clock_in", "clock_out", "break_start", "break_end"]);

/** Carries out a status-menu choice; the shell itself handles "quit". */
export function dispatchTrayAction(action: string): void {
  if (punchActions.has(action)) {
    void submitPunch(action as PunchType);
  } else if (action === "open") {
    updateState({ tab: "clock" });
  }
}
