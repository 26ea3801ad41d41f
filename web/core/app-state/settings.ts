import { getState, updateState, type AppState } from "./app-state";
import { saveStoredDurably } from "../storage/load-save";
import type { Settings, Theme } from "../storage/stored-state";

export function applyTheme(theme: Theme): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

/**
 * Merges the patch into the settings, applies a new theme and persists the result at once:
 * it resolves once the file holds the settings and fails when that write fails, so that the
 * place of the change can say so.
 */
export async function updateSettings(patch: Partial<Settings>): Promise<void> {
  const next: Settings = { ...getState().settings, ...patch };
  updateState({ settings: next });
  if (patch.theme) applyTheme(patch.theme);
  await saveStoredDurably({ settings: next });
}

/**
 * The project a clock-in takes: the stored choice while the server still lists it, else none.
 * The clock screen's choice shows the same, so a clock-in sends what the screen shows.
 */
export function chosenProjectId(state: Pick<AppState, "settings" | "projects">): string | null {
  const id = state.settings.lastProjectId;
  return id !== null && state.projects.some((project) => project.id === id) ? id : null;
}
