import { api, type Connection } from "../../core/server/api";
import { getState, updateState } from "../../core/app-state/app-state";

/** Loads the list once per connection; any failure leaves an empty list and no error. */
export async function loadWorkLocations(conn: Connection): Promise<void> {
  if (getState().workLocations !== null) return;
  try {
    const { workLocations } = await api.workLocations(conn);
    updateState({ workLocations });
  } catch {
    updateState({ workLocations: [] });
  }
}
