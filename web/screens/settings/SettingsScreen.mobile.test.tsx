// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { updateState } from "../../core/app-state/app-state";
import { SettingsScreen } from "./SettingsScreen";

const getAutostart = vi.hoisted(() => vi.fn(() => Promise.resolve(false)));
vi.mock("../../core/desktop/device", () => ({ isNativeShell: true, isMobile: true }));
vi.mock("../../core/desktop/system-services", () => ({
  getAutostart,
  setAutostart: vi.fn(),
  applyAlwaysOnTop: vi.fn(),
  openInBrowser: vi.fn(),
}));

afterEach(cleanup);

it("on a mobile platform shows no switches and names the mobile edition", () => {
  updateState({ booted: true, baseUrl: "https://example.org", apiKey: "k" });
  render(<SettingsScreen />);
  expect(screen.queryByRole("switch")).toBeNull();
  expect(screen.getByText("Horvant Mobil 0.2.1")).toBeTruthy();
  expect(getAutostart).not.toHaveBeenCalled();
});
