// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Punch } from "../../core/server/records";
import { resetStateForTests, updateState } from "../../core/app-state/app-state";
import { SettingsScreen } from "./SettingsScreen";

const disconnect = vi.hoisted(() => vi.fn(() => Promise.resolve()));
const updateSettings = vi.hoisted(() => vi.fn(() => Promise.resolve()));
const openInBrowser = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock("../../core/connection/connection", () => ({ disconnect }));
vi.mock("../../core/app-state/settings", () => ({ updateSettings, applyTheme: vi.fn() }));
vi.mock("../../core/desktop/system-services", async (original) => ({
  ...(await original<typeof import("../../core/desktop/system-services")>()),
  openInBrowser,
}));

function punches(n: number): Punch[] {
  return Array.from({ length: n }, (_, i) => ({
    clientId: `00000000-0000-4000-8000-00000000000${i}`,
    type: "clock_in" as const,
    at: "2026-01-05T08:00:00.000Z",
    projectId: null,
  }));
}

const rows = () =>
  Array.from(document.querySelectorAll("dl > div")).map((row) => [
    row.querySelector("dt")?.textContent,
    row.querySelector("dd")?.textContent,
  ]);

const originalTz = process.env.TZ;

beforeEach(() => {
  resetStateForTests();
  updateState({ booted: true, baseUrl: "http://localhost:3999", apiKey: "k" });
  disconnect.mockClear();
  updateSettings.mockClear();
  openInBrowser.mockClear();
});
afterEach(() => {
  cleanup();
  if (originalTz === undefined) delete process.env.TZ;
  else process.env.TZ = originalTz;
});

describe("SettingsScreen", () => {
  it.each([
    [
      0,
      "Der API-Key wird auf diesem Ger\u00e4t gel\u00f6scht. In der Web-App bleibt er g\u00fcltig, bis du ihn dort unter Einstellungen, Apps widerrufst.",
    ],
    [
      1,
      "Der API-Key wird auf diesem Ger\u00e4t gel\u00f6scht, 1 nicht \u00fcbertragene Buchungen gehen verloren. In der Web-App bleibt er g\u00fcltig, bis du ihn dort unter Einstellungen, Apps widerrufst.",
    ],
    [
      3,
      "Der API-Key wird auf diesem Ger\u00e4t gel\u00f6scht, 3 nicht \u00fcbertragene Buchungen gehen verloren. In der Web-App bleibt er g\u00fcltig, bis du ihn dort unter Einstellungen, Apps widerrufst.",
    ],
  ])("with %i queued punches asks before it disconnects", (n, text) => {
    updateState({ queue: punches(n) });
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Trennen" }));
    expect(screen.getByText(text)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Abbrechen" }));
    expect(screen.queryByText(text)).toBeNull();
    expect(disconnect).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Trennen" }));
    fireEvent.click(screen.getByRole("button", { name: "Trennen" }));
    expect(disconnect).toHaveBeenCalledTimes(1);
  });

  it("says so under the question when the disconnect fails", async () => {
    const text = "Trennen fehlgeschlagen: No space left on device. Die App bleibt verbunden, keine Buchung geht verloren.";
    disconnect.mockImplementationOnce(() => Promise.reject(new Error(text)));
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Trennen" }));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Trennen" }));
    });
    expect(screen.getByRole("alert").textContent).toBe(text);
    fireEvent.click(screen.getByRole("button", { name: "Abbrechen" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the server table with en dashes before anything is known", () => {
    updateState({ baseUrl: null, apiKey: null });
    render(<SettingsScreen />);
    expect(rows()).toEqual([
      ["Adresse", "\u2013"],
      ["Angemeldet als", "\u2013"],
      ["Firma", "\u2013"],
      ["Zuletzt synchronisiert", "\u2013"],
    ]);
    expect(screen.queryByRole("button", { name: "Web-App \u00f6ffnen" })).toBeNull();
    expect(screen.getByText("Horvant Desktop 0.2.1")).toBeTruthy();
  });

  it("writes the last sync in the device's zone, not the organisation's", () => {
    process.env.TZ = "Asia/Tokyo";
    updateState({
      employee: { id: "2b1c7a4e-8b1d-4c3e-9a55-0e2b7c9d1f00", firstName: "Max", lastName: "Mustermann" },
      organization: { id: "o", name: "Muster GmbH", timezone: "Europe/Berlin" },
      lastSyncAt: "2026-01-05T09:05:00.000Z",
    });
    render(<SettingsScreen />);
    expect(rows()).toEqual([
      ["Adresse", "http://localhost:3999"],
      ["Angemeldet als", "Max Mustermann"],
      ["Firma", "Muster GmbH"],
      ["Zuletzt synchronisiert", "18:05"],
    ]);
  });

  it("opens the web app at the stored address", () => {
    render(<SettingsScreen />);
    fireEvent.click(screen.getByRole("button", { name: "Web-App \u00f6ffnen" }));
    expect(openInBrowser).toHaveBeenCalledWith("http://localhost:3999");
  });

  it("outside the shell shows both switches disabled with the desktop hint", () => {
    render(<SettingsScreen />);
    const autostart = screen.getByRole("switch", { name: "Beim Anmelden starten" }) as HTMLButtonElement;
    const onTop = screen.getByRole("switch", { name: "Immer im Vordergrund" }) as HTMLButtonElement;
    expect(autostart.disabled).toBe(true);
    expect(onTop.disabled).toBe(true);
    expect(screen.getByText("Nur in der Desktop-App verf\u00fcgbar.")).toBeTruthy();
    expect(screen.queryByText("Startet minimiert im Tray.")).toBeNull();
  });

  it("chooses the theme through the settings", () => {
    render(<SettingsScreen />);
    expect(screen.getByRole("radio", { name: "System" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("radio", { name: "Hell" }));
    expect(updateSettings).toHaveBeenCalledWith({ theme: "light" });
    act(() => updateState((s) => ({ settings: { ...s.settings, theme: "light" } })));
    expect(screen.getByRole("radio", { name: "Hell" }).getAttribute("aria-checked")).toBe("true");
  });
});
