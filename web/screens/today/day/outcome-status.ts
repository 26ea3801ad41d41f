import type { SessionOutcome } from "../../../core/server/records";
import { applyStatus, refreshStatus } from "../../../core/punches/server-status";

/** Lets the clock follow an entry change: the served status at once, else a fresh one in the background. */
export function applyOutcomeStatus(outcome: SessionOutcome | null | undefined): void {
  if (outcome && outcome.status) {
    applyStatus(outcome.status);
    return;
  }
  void refreshStatus();
}
