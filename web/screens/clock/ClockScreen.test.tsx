// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Project } from "../../core/server/records";
import type { ClockSnapshot } from "../../core/clock/snapshot";
import { resetStateForTests, updateState, type AppState } from "../../core/app-state/app-state";
import { keepUnreadable, resetUnreadableForTests } from "../../core/storage/stored-unread";
import { ClockScreen } from "./ClockScreen";
import { wholeText } from "../whole-text";

const submitPunch = vi.hoisted(() => vi.fn(() => Promise.resolve()));
const updateSettings = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock("../../core/punches/punch", () => ({ submitPunch }));
vi.mock("../../core/app-state/settings", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../core/app-state/settings")>()),
  updateSettings,
  applyTheme: vi.fn(),
}));

const now = new Date("2026-01-05T09:00:00+01:00");
const website = "6f1c2a4e-8b1d-4c3e-9a55-0e2b7c9d1f00";
const intern = "0c9e5a1b-2d3f-4a6b-8c7d-9e0f1a2b3c4d";
const projects: Project[] = [
  { id: website, name: "Website", code: "P-7" },
  { id: intern, name: "Intern", code: "" },
];

function clock(status: ClockSnapshot["status"], since: string | null = "2026-01-05T07:30:00+01:00"): ClockSnapshot {
  return {
    status,
    since: since && new Date(since).toISOString(),
    projectId: website,
    today: { date: "2026-01-05", workedMinutes: 0, breakMinutes: 0, targetMinutes: 480, balanceMinutes: -480, flags: [] },
    serverSyncedAt: null,
  };
}

function seed(patch: Partial<AppState>) {
  updateState({
    booted: true,
    baseUrl: "http://localhost:3999",
    apiKey: "k",
    organization: { id: "o", name: "Muster GmbH", timezone: "Europe/Berlin" },
    projects,
    ...patch,
  });
}

beforeEach(() => {
  vi.useFakeTimers({ now, toFake: ["Date"] });
  resetStateForTests();
  submitPunch.mockClear();
  updateSettings.mockClear();
});

afterEach(() => {
  cleanup();
  resetUnreadableForTests();
  vi.useRealTimers();
});

describe("ClockScreen", () => {
  it("without a snapshot offers the project choice and Einstempeln with the chosen project", () => {
    seed({ clock: null, settings: { autostart: false, alwaysOnTop: false, lastProjectId: intern, theme: "system" } });
    render(<ClockScreen />);
    expect(screen.getByText("Gearbeitet heute")).toBeTruthy();
    expect(screen.getByText("Nicht eingestempelt")).toBeTruthy();
    expect(screen.getByText(wholeText("0:00 h von 0:00 h"))).toBeTruthy();
    expect(screen.getByText("Soll erreicht")).toBeTruthy();
    expect(screen.getByText(":00")).toBeTruthy();

    const select = screen.getByLabelText("Projekt") as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => [o.value, o.text])).toEqual([
      ["", "Kein Projekt"],
      [website, "P-7 Website"],
      [intern, "Intern"],
    ]);
    expect(select.value).toBe(intern);
    expect(screen.queryByText("Website")).toBeNull();
    expect(screen.queryByRole("button", { name: /Pause/ })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Einstempeln" }));
    expect(submitPunch).toHaveBeenCalledWith("clock_in", intern, expect.any(Date));

    fireEvent.change(select, { target: { value: "" } });
    expect(updateSettings).toHaveBeenLastCalledWith({ lastProjectId: null });
    fireEvent.change(select, { target: { value: website } });
    expect(updateSettings).toHaveBeenLastCalledWith({ lastProjectId: website });
  });

  it("a stored project the server no longer lists shows Kein Projekt, and Einstempeln sends none", () => {
    const gone = "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a";
    seed({ clock: null, settings: { autostart: false, alwaysOnTop: false, lastProjectId: gone, theme: "system" } });
    render(<ClockScreen />);
    const select = screen.getByLabelText("Projekt") as HTMLSelectElement;
    expect(select.value).toBe("");
    expect(select.selectedOptions[0].text).toBe("Kein Projekt");
    fireEvent.click(screen.getByRole("button", { name: "Einstempeln" }));
    expect(submitPunch).toHaveBeenCalledWith("clock_in", null, expect.any(Date));
  });

  it.each([
    ["in", "Pause starten", "break_start", "Gestempelt seit 07:30 \u00b7 1:30 h"],
    ["break", "Pause beenden", "break_end", "Pause seit 07:30 \u00b7 1:30 h"],
  ] as const)("status %s shows %s and Ausstempeln", async (status, secondary, type, line) => {
    seed({ clock: clock(status) });
    render(<ClockScreen />);
    expect(screen.getByText(wholeText(line))).toBeTruthy();
    expect(screen.getByText("Website")).toBeTruthy();
    expect(screen.queryByLabelText("Projekt")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: secondary }));
    expect(submitPunch).toHaveBeenLastCalledWith(type, undefined, expect.any(Date));
    // The user's punches go one at a time: the first has ended before the next click.
    await new Promise((resolve) => setTimeout(resolve, 0));
    fireEvent.click(screen.getByRole("button", { name: "Ausstempeln" }));
    expect(submitPunch).toHaveBeenLastCalledWith("clock_out", undefined, expect.any(Date));
    // No project given: the default one.
    expect(submitPunch.mock.calls.every((call: unknown[]) => call[1] === undefined)).toBe(true);
  });

  it("while busy the primary button spins and the secondary is disabled", () => {
    seed({ clock: clock("in"), busy: true });
    render(<ClockScreen />);
    const primary = screen.getByRole("button", { name: "Ausstempeln" }) as HTMLButtonElement;
    const secondary = screen.getByRole("button", { name: "Pause starten" }) as HTMLButtonElement;
    expect(primary.getAttribute("aria-busy")).toBe("true");
    expect(primary.disabled).toBe(true);
    expect(secondary.disabled).toBe(true);
    expect(secondary.hasAttribute("aria-busy")).toBe(false);
    act(() => updateState({ busy: false }));
    expect(primary.disabled).toBe(false);
    expect(secondary.disabled).toBe(false);
  });

  it("stays usable offline with a queue and a skewed clock", () => {
    seed({ clock: clock("in"), online: false, queue: [], clockOffsetSeconds: 330 });
    render(<ClockScreen />);
    expect((screen.getByRole("button", { name: "Ausstempeln" }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByText("Offline, Buchungen werden zwischengespeichert.")).toBeTruthy();
    expect(
      screen.getByText("Die Uhr dieses Ger\u00e4ts geht 6 Minuten nach. Stempelzeiten werden vom Server korrigiert."),
    ).toBeTruthy();
  });

  it("lists the notices in a polite live region; the rejected notice waits for the error to clear", () => {
    seed({
      clock: clock("out"),
      rejected: [{ clientId: "c1", type: "clock_in", at: "2026-01-05T06:00:00.000Z", reason: "already_in" }],
      error: "Stempelung abgelehnt: Du bist bereits eingestempelt.",
    });
    const { container } = render(<ClockScreen />);
    const region = container.querySelector("[aria-live='polite']") as HTMLElement;
    expect(region).not.toBeNull();
    expect(within(region).getAllByRole("alert").map((n) => n.textContent)).toEqual([
      "Stempelung abgelehnt: Du bist bereits eingestempelt.",
    ]);
    act(() => updateState({ error: null }));
    expect(within(region).getAllByRole("alert").map((n) => n.textContent)).toEqual([
      'Eine Stempelung wurde abgelehnt, Details unter \u201eHeute".',
    ]);
    act(() => updateState({ rejected: [] }));
    expect(region.childElementCount).toBe(0);
  });

  it("keeps a refusal's reason in its own direction beside the app's words", () => {
    const reason = "\u202eEXIT \u05e9\u05dc\u05d5\u05dd";
    seed({ clock: clock("out"), error: `Stempelung abgelehnt: ${reason}` });
    render(<ClockScreen />);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe(`Stempelung abgelehnt: ${reason}`);
    const isolated = alert.querySelector("bdi");
    expect(isolated?.textContent).toBe(reason);
  });

  it("says that a stored punch cannot be read, beside the queue", () => {
    keepUnreadable("queue", [{ clientId: "c1", type: "lunch_start", at: "2026-01-05T06:00:00.000Z", projectId: null }]);
    seed({ clock: clock("in") });
    render(<ClockScreen />);
    expect(screen.getByText("1 gespeicherte Buchung kann nicht gelesen werden und wird nicht \u00fcbertragen.")).toBeTruthy();
  });

  it("ignores rejected punches of an earlier day", () => {
    seed({
      clock: clock("out"),
      rejected: [{ clientId: "c1", type: "clock_in", at: "2026-01-04T10:00:00.000Z", reason: "already_in" }],
    });
    const { container } = render(<ClockScreen />);
    expect((container.querySelector("[aria-live='polite']") as HTMLElement).childElementCount).toBe(0);
  });
});
