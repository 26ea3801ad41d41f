import { getState, updateState } from "./app-state";
import { saveStored } from "../storage/load-save";
import type { Settings, Theme } from "../storage/stored-state";

export function applyTheme(theme: Theme): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

/** Merges the patch into the settings, applies a new theme and persists the result. */
export async function updateSettings(patch: Partial<Settings>): Promise<void> {
  const next: Settings = { ...getState().settings, ...patch };
  updateState({ settings: next });
  if (patch.theme) applyTheme(patch.theme);
  await saveStored("settings", next);
}
