// The few engine entry points the table of interleavings (`punches/ledger-interleavings.test.ts`)
// needs beyond the public ones, in one place. For tests only.
import type { Punch } from "../server/records";
import { addPunch } from "../punches/ledger";

/** Punches made on the device earlier that wait for the server, oldest first. */
export async function queueWaiting(punches: readonly Punch[]): Promise<void> {
  for (const punch of punches) await addPunch(punch);
}
