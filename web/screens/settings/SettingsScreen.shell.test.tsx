// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetStateForTests, updateState } from "../../core/app-state/app-state";
import { SettingsScreen } from "./SettingsScreen";

const services = vi.hoisted(() => ({
  getAutostart: vi.fn(() => Promise.resolve(true)),
  setAutostart: vi.fn((on: boolean) => Promise.resolve(on)),
  applyAlwaysOnTop: vi.fn(() => Promise.resolve()),
  openInBrowser: vi.fn(() => Promise.resolve()),
  showNotification: vi.fn(() => Promise.resolve()),
}));
const updateSettings = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock("../../core/desktop/device", () => ({ isNativeShell: true, isMobile: false }));
vi.mock("../../core/desktop/system-services", () => services);
vi.mock("../../core/app-state/settings", () => ({ updateSettings, applyTheme: vi.fn() }));
vi.mock("../../core/connection/connection", () => ({ disconnect: vi.fn() }));

const flush = () => act(async () => undefined);
const autostartSwitch = () => screen.getByRole("switch", { name: "Beim Anmelden starten" });

beforeEach(() => {
  resetStateForTests();
  updateState({ booted: true, baseUrl: "http://localhost:3999", apiKey: "k" });
  Object.values(services).forEach((f) => f.mockClear());
  updateSettings.mockClear();
});
afterEach(cleanup);

describe("SettingsScreen in the shell", () => {
  it("shows start at login as the shell reports it, not as stored", async () => {
    render(<SettingsScreen />);
    expect(autostartSwitch().getAttribute("aria-checked")).toBe("false");
    await flush();
    expect(autostartSwitch().getAttribute("aria-checked")).toBe("true");
    expect(screen.getByText("Startet minimiert im Tray.")).toBeTruthy();
    expect(updateSettings).not.toHaveBeenCalled();
  });

  it("stores the value read back after switching", async () => {
    services.getAutostart.mockResolvedValueOnce(false);
    services.setAutostart.mockResolvedValueOnce(true);
    render(<SettingsScreen />);
    await flush();
    fireEvent.click(autostartSwitch());
    await flush();
    expect(services.setAutostart).toHaveBeenCalledWith(true);
    expect(autostartSwitch().getAttribute("aria-checked")).toBe("true");
    expect(updateSettings).toHaveBeenCalledWith({ autostart: true });
  });

  it("shows a failure to switch under the switches and keeps the state", async () => {
    services.getAutostart.mockResolvedValueOnce(false);
    services.setAutostart.mockRejectedValueOnce(new Error("Autostart-Eintrag nicht schreibbar"));
    render(<SettingsScreen />);
    await flush();
    fireEvent.click(autostartSwitch());
    await flush();
    expect(screen.getByText("Autostart-Eintrag nicht schreibbar")).toBeTruthy();
    expect(autostartSwitch().getAttribute("aria-checked")).toBe("false");
    expect(updateSettings).not.toHaveBeenCalled();
    services.setAutostart.mockRejectedValueOnce("kaputt");
    fireEvent.click(autostartSwitch());
    await flush();
    expect(screen.queryByText("Autostart-Eintrag nicht schreibbar")).toBeNull();
    expect(screen.getByText("kaputt")).toBeTruthy();
  });

  it("stores always on top first, then applies it", async () => {
    render(<SettingsScreen />);
    await flush();
    fireEvent.click(screen.getByRole("switch", { name: "Immer im Vordergrund" }));
    await flush();
    expect(updateSettings).toHaveBeenCalledWith({ alwaysOnTop: true });
    expect(services.applyAlwaysOnTop).toHaveBeenCalledWith(true);
    expect(updateSettings.mock.invocationCallOrder[0]).toBeLessThan(
      services.applyAlwaysOnTop.mock.invocationCallOrder[0],
    );
  });
});
