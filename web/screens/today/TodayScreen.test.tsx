// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, ApiError, NetworkError } from "../../core/server/api";
import { addDays, localDate, mondayOf } from "../../core/clock/day-math";
import type { Day, Week } from "../../core/server/records";
import type { ClockSnapshot } from "../../core/clock/snapshot";
import { resetStateForTests, updateState } from "../../core/app-state/app-state";
import { TodayScreen } from "./TodayScreen";
import { serverTooOldText } from "./server-too-old";
import { day, session, week } from "./test-fixtures";
import { wholeText } from "../whole-text";

const tz = "Europe/Berlin";
const today = () => localDate(new Date(), tz);

function servedWeek(monday: string): Week {
  const w = week();
  return {
    ...w,
    from: monday,
    to: addDays(monday, 6),
    today: today(),
    days: w.days.map((d, i) => ({ ...d, date: addDays(monday, i) })),
  };
}

function servedDay(fields: Partial<Day> = {}): Day {
  const d = day(fields);
  return { ...d, date: today(), summary: { ...d.summary, date: today(), ...fields.summary } };
}

function snapshot(workedMinutes: number): ClockSnapshot {
  return {
    status: "out",
    since: null,
    projectId: null,
    today: { date: today(), workedMinutes, breakMinutes: 0, targetMinutes: 480, balanceMinutes: 0, flags: [] },
    serverSyncedAt: null,
  };
}

beforeEach(() => {
  resetStateForTests();
  updateState({ baseUrl: "http://127.0.0.1:1", apiKey: "k", booted: true, tab: "today", workLocations: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const saldo = () => screen.getByText("Saldo heute").nextElementSibling as HTMLElement;

describe("today screen", () => {
  it("loads nothing without a connection", () => {
    updateState({ connected: false });
    const week = vi.spyOn(api, "week");
    const dayCall = vi.spyOn(api, "day");
    render(<TodayScreen />);
    expect(week).not.toHaveBeenCalled();
    expect(dayCall).not.toHaveBeenCalled();
    expect(screen.getByText("Noch nicht geladen.")).toBeTruthy();
  });

  it("reads Lädt … during the first load, then the day's failure", async () => {
    let failDay: (e: unknown) => void = () => undefined;
    vi.spyOn(api, "week").mockImplementation(async (_c, d) => servedWeek(d ?? mondayOf(today())));
    vi.spyOn(api, "day").mockReturnValue(new Promise((_ok, fail) => (failDay = fail)));
    render(<TodayScreen />);
    expect(screen.getByText("Lädt \u2026")).toBeTruthy();
    await act(async () => failDay(new NetworkError("Zeitüberschreitung")));
    expect(screen.getByRole("alert").textContent).toContain("Server nicht erreichbar. Prüfe die Adresse und die Verbindung.");
  });

  it.each([
    { worked: 120, credit: undefined, ist: "2:00 h", saldoText: "-6:00 h", tone: "text-red" },
    { worked: 480, credit: undefined, ist: "8:00 h", saldoText: "0:00 h", tone: "text-green" },
    { worked: 60, credit: 30, ist: "1:30 h", saldoText: "-6:30 h", tone: "text-red" },
  ])("balance with $worked worked and $credit credit", async ({ worked, credit, ist, saldoText, tone }) => {
    updateState({ clock: snapshot(worked) });
    vi.spyOn(api, "week").mockImplementation(async (_c, d) => servedWeek(d ?? mondayOf(today())));
    vi.spyOn(api, "day").mockResolvedValue(
      servedDay({ summary: { ...day().summary, workedMinutes: worked, creditMinutes: credit } }),
    );
    render(<TodayScreen />);
    await screen.findByText("Noch kein Eintrag heute.");
    expect(screen.getByText("Soll").nextElementSibling?.textContent).toBe("8:00 h");
    expect(screen.getByText("Ist").nextElementSibling?.textContent).toContain(ist);
    if (credit) expect(screen.getByText(wholeText("davon Gutschrift 0:30 h"))).toBeTruthy();
    else expect(screen.queryByText(/davon Gutschrift/)).toBeNull();
    expect(saldo().textContent).toBe(saldoText);
    expect(saldo().className).toContain(tone);
  });

  it("shows the server-too-old notice for a week the server does not know", async () => {
    vi.spyOn(api, "week").mockRejectedValue(new ApiError(404, null, "HTTP 404"));
    vi.spyOn(api, "day").mockResolvedValue(servedDay());
    render(<TodayScreen />);
    await screen.findByText(/braucht einen neueren Horvant-Server/);
    expect(screen.queryByText(serverTooOldText)).toBeNull();
    expect(screen.getByText("Noch kein Eintrag heute.")).toBeTruthy();
  });

  it("steps back and forward, never past this week, and reloads after a sync", async () => {
    const thisMonday = mondayOf(today());
    const weekCall = vi.spyOn(api, "week").mockImplementation(async (_c, d) => servedWeek(d ?? thisMonday));
    vi.spyOn(api, "day").mockResolvedValue(servedDay());
    render(<TodayScreen />);
    const prev = await screen.findByRole("button", { name: "Vorherige Woche" });
    const next = screen.getByRole("button", { name: "Nächste Woche" }) as HTMLButtonElement;
    await waitFor(() => expect((prev as HTMLButtonElement).disabled).toBe(false));
    expect(next.disabled).toBe(true);
    fireEvent.click(prev);
    fireEvent.click(prev);
    await waitFor(() => expect(weekCall).toHaveBeenLastCalledWith(expect.anything(), addDays(thisMonday, -14)));
    expect(next.disabled).toBe(false);
    fireEvent.click(next);
    fireEvent.click(next);
    await waitFor(() => expect(weekCall).toHaveBeenLastCalledWith(expect.anything(), thisMonday));
    expect(next.disabled).toBe(true);

    const calls = weekCall.mock.calls.length;
    act(() => updateState({ lastSyncAt: new Date().toISOString() }));
    await waitFor(() => expect(weekCall.mock.calls.length).toBe(calls + 1));
  });

  it("lists today's entries with a running one", async () => {
    const start = new Date(Date.now() - 90 * 60_000).toISOString();
    updateState({ projects: [{ id: "5f0c7e1a-8d2b-4c3e-9f4a-1b2c3d4e5f61", name: "Intern", code: "INT" }] });
    vi.spyOn(api, "week").mockImplementation(async (_c, d) => servedWeek(d ?? mondayOf(today())));
    vi.spyOn(api, "day").mockResolvedValue(
      servedDay({
        sessions: [
          session({ startAt: start, endAt: null, status: "open", projectId: "5f0c7e1a-8d2b-4c3e-9f4a-1b2c3d4e5f61" }),
        ],
      }),
    );
    render(<TodayScreen />);
    const row = await screen.findByText(/läuft/);
    const button = row.closest("button") as HTMLButtonElement;
    expect(button.textContent).toContain("Intern");
    expect(button.textContent).toContain("1:30 h");
  });
});
