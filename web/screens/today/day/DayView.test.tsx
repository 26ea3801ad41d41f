// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, ApiError } from "../../../core/server/api";
import { addDays, localDate } from "../../../core/clock/day-math";
import type { ChangeRequest, Day, Policy } from "../../../core/server/records";
import { resetStateForTests, updateState } from "../../../core/app-state/app-state";
import { DayView, type DayViewProps } from "./DayView";
import { serverTooOldText } from "../server-too-old";
import { day, session } from "../test-fixtures";
import { wholeText } from "../../whole-text";

const tz = "Europe/Berlin";
const conn = { baseUrl: "http://127.0.0.1:1", apiKey: "k" };
const direct: Policy = { allowed: "direct", message: "" };
const today = () => localDate(new Date(), tz);

const requestOf = (id: string, fields: Partial<ChangeRequest> = {}): ChangeRequest => ({
  id,
  kind: "create",
  sessionId: null,
  createdAt: new Date().toISOString(),
  reason: "Vergessen",
  proposed: { startTime: "08:00", endTime: null, breakMinutes: 30, projectId: null, note: null },
  ...fields,
});

function served(date: string, fields: Partial<Day> = {}): Day {
  const d = day(fields);
  return { ...d, date, summary: { ...d.summary, date } };
}

beforeEach(() => {
  resetStateForTests();
  updateState({ baseUrl: conn.baseUrl, apiKey: conn.apiKey, workLocations: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function show(props: Partial<DayViewProps> = {}) {
  const actions = { onBack: vi.fn(), onDate: vi.fn(), onChanged: vi.fn() };
  const date = props.date ?? today();
  render(<DayView date={date} maxDate={props.maxDate ?? addDays(date, 3)} conn={conn} tz={tz} {...actions} {...props} />);
  return actions;
}

describe("day view", () => {
  it("shows a day without policies read-only, with the too-old notice", async () => {
    const date = addDays(today(), -1);
    vi.spyOn(api, "day").mockResolvedValue(served(date, { sessions: [session({ startAt: `${date}T07:00:00.000Z`, endAt: `${date}T11:00:00.000Z` })] }));
    show({ date });
    await screen.findByText(`${serverTooOldText} Bis dahin lassen sich Einträge nur in der Web-App ändern.`);
    expect(screen.queryByRole("button", { name: "Bearbeiten" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Eintrag hinzufügen" })).toBeNull();
  });

  it("sets a holiday's name in its own direction beside the absence", async () => {
    const date = today();
    vi.spyOn(api, "day").mockResolvedValue(
      served(date, { holiday: { name: "Fest \u202e Tag", fraction: 0.5 }, absence: { kind: "vacation", dayPart: "full" } }),
    );
    show({ date });
    const line = await screen.findByText((_, element) => element?.tagName === "P" && /^Feiertag: /.test(element.textContent ?? ""));
    const parts = [...line.querySelectorAll("bdi")].map((b) => b.textContent);
    expect(parts).toHaveLength(2);
    expect(parts[0]).toBe("Feiertag: Fest \u202e Tag");
  });

  it("after a delete gives the focus to the heading of the day's list, whose row went away", async () => {
    const date = addDays(today(), -1);
    const entry = session({ startAt: `${date}T07:00:00.000Z`, endAt: `${date}T11:00:00.000Z` });
    const withEntry = served(date, { policy: { create: direct, update: direct }, sessions: [entry] });
    const dayCall = vi.spyOn(api, "day").mockResolvedValue(withEntry);
    vi.spyOn(api, "deleteSession").mockResolvedValue({ outcome: "direct", sessionIds: [entry.id] });
    vi.spyOn(HTMLElement.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
    show({ date });
    const remove = await screen.findByRole("button", { name: "Löschen" });
    remove.focus();
    fireEvent.click(remove);
    const sheet = screen.getByRole("dialog", { name: "Eintrag löschen" });
    fireEvent.change(screen.getByLabelText("Begründung"), { target: { value: "Doppelt erfasst" } });
    dayCall.mockResolvedValue(served(date, { policy: { create: direct, update: direct }, sessions: [] }));
    await act(async () => {
      fireEvent.click(within(sheet).getByRole("button", { name: "Löschen" }));
    });
    await screen.findByText("Keine Einträge an diesem Tag.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Einträge" }));
  });

  it("sets the lock's and the policies' messages in their own direction", async () => {
    const date = addDays(today(), -1);
    const entry = session({ startAt: `${date}T07:00:00.000Z`, endAt: `${date}T11:00:00.000Z` });
    const locked: Policy = { allowed: "none", reason: "locked", message: "Gesperrt \u202e von Nord" } as Policy;
    vi.spyOn(api, "day").mockResolvedValue(
      served(date, {
        policy: { create: { allowed: "none", message: "Kein \u202e Anlegen" } as Policy, update: locked },
        lock: { kind: "approved", message: "Tag \u202e gesperrt" },
        sessions: [{ ...entry, policy: locked }],
      }),
    );
    show({ date });
    for (const text of ["Tag \u202e gesperrt", "Kein \u202e Anlegen", "Gesperrt \u202e von Nord"]) {
      const found = await screen.findByText(text);
      expect(found.tagName).toBe("BDI");
    }
  });

  it("disables the next day on the last allowed day, never the previous day", async () => {
    const date = today();
    vi.spyOn(api, "day").mockResolvedValue(served(date, { policy: { create: direct, update: direct } }));
    const { onDate } = show({ date, maxDate: date });
    expect((screen.getByRole("button", { name: "Nächster Tag" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Vorheriger Tag" }));
    expect(onDate).toHaveBeenCalledWith(addDays(date, -1));
    await screen.findByText("Keine Einträge an diesem Tag.");
  });

  it("withdraws one request at a time and confirms it", async () => {
    const date = today();
    const withTwo = served(date, { policy: { create: direct, update: direct }, requests: [requestOf("r1"), requestOf("r2", { kind: "delete", proposed: null })] });
    vi.spyOn(api, "day").mockResolvedValueOnce(withTwo).mockResolvedValue(served(date, { policy: { create: direct, update: direct } }));
    let finish: () => void = () => undefined;
    const withdraw = vi.spyOn(api, "withdraw").mockReturnValue(new Promise((ok) => (finish = () => ok({ ok: true }))));
    const { onChanged } = show({ date });
    await screen.findByText(wholeText("Eintrag hinzufügen · 08:00–läuft"));
    expect(screen.getByText("Löschen")).toBeTruthy();
    expect(screen.getByText(wholeText(/^Gestellt \d\d:\d\d Uhr · Pause 0:30 h$/))).toBeTruthy();
    const reasons = screen.getAllByText("Vergessen");
    expect(reasons.map((el) => el.parentElement?.textContent)).toEqual(["„Vergessen“", "„Vergessen“"]);
    const [first, second] = screen.getAllByRole("button", { name: "Zurückziehen" }) as HTMLButtonElement[];
    fireEvent.click(first);
    expect(withdraw).toHaveBeenCalledWith(conn, "r1");
    expect(first.getAttribute("aria-busy")).toBe("true");
    expect(second.disabled).toBe(true);
    await act(async () => finish());
    await screen.findByText("Antrag zurückgezogen.");
    expect(onChanged).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByText("Offene Anträge")).toBeNull());
  });

  it("keeps a failed withdrawal's text under the requests", async () => {
    const date = today();
    vi.spyOn(api, "day").mockResolvedValue(served(date, { policy: { create: direct, update: direct }, requests: [requestOf("r1")] }));
    vi.spyOn(api, "withdraw").mockRejectedValue(new ApiError(404, "not_found", "Antrag nicht mehr offen.", "request_closed"));
    show({ date });
    fireEvent.click(await screen.findByRole("button", { name: "Zurückziehen" }));
    expect((await screen.findByRole("alert")).textContent).toContain("Antrag nicht mehr offen.");
    expect(screen.getByText("Offene Anträge")).toBeTruthy();
  });

  it("shows the device's rejected punches only on today's date", async () => {
    const date = today();
    const at = new Date().toISOString();
    updateState({ rejected: [{ clientId: "c1", type: "clock_in", at, reason: "already_in" }] });
    vi.spyOn(api, "day").mockImplementation(async (_c, d) => served(d ?? date, { policy: { create: direct, update: direct } }));
    show({ date });
    await screen.findByText("Du bist bereits eingestempelt.", { exact: false });
    cleanup();
    show({ date: addDays(date, -1) });
    await screen.findByText("Keine Einträge an diesem Tag.");
    expect(screen.queryByText("Abgelehnte Stempelungen")).toBeNull();
  });

  it("a second confirmation replaces the first and stays its full six seconds", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const date = today();
    vi.spyOn(api, "day").mockResolvedValue(served(date, { policy: { create: direct, update: direct }, requests: [requestOf("r1"), requestOf("r2")] }));
    vi.spyOn(api, "withdraw").mockResolvedValue({ ok: true });
    show({ date });
    const buttons = await screen.findAllByRole("button", { name: "Zurückziehen" });
    fireEvent.click(buttons[0]);
    await screen.findByText("Antrag zurückgezogen.");
    await act(async () => vi.advanceTimersByTime(4000));
    fireEvent.click(screen.getAllByRole("button", { name: "Zurückziehen" })[1]);
    await act(async () => vi.advanceTimersByTime(10));
    await act(async () => vi.advanceTimersByTime(4000));
    expect(screen.getByText("Antrag zurückgezogen.")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(2100));
    expect(screen.queryByText("Antrag zurückgezogen.")).toBeNull();
  });
});
