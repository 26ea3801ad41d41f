// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, ApiError } from "../../../../core/server/api";
import type { Policy, SessionOutcome } from "../../../../core/server/records";
import { resetStateForTests, updateState } from "../../../../core/app-state/app-state";
import { EntryEditor, type EditorResult } from "./EntryEditor";
import type { EditorMode } from "./entry-form";
import { session } from "../../test-fixtures";
import { wholeText } from "../../../whole-text";

const conn = { baseUrl: "http://127.0.0.1:1", apiKey: "k" };
const tz = "Europe/Berlin";
const direct: Policy = { allowed: "direct", message: "" };
const request: Policy = { allowed: "request", message: "Änderungen an diesem Tag brauchen eine Freigabe." };
const done: SessionOutcome = { outcome: "direct", sessionIds: [] };
const closed = session({ startAt: "2026-01-07T07:00:00.000Z", endAt: "2026-01-07T15:00:00.000Z", note: "Workshop" });

beforeEach(() => {
  resetStateForTests();
  updateState({ baseUrl: conn.baseUrl, apiKey: conn.apiKey, workLocations: [] });
  // jsdom lays nothing out; the sheet keeps Tab among laid-out elements only.
  vi.spyOn(HTMLElement.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function open(mode: EditorMode) {
  const onClose = vi.fn();
  const onDone = vi.fn<(r: EditorResult) => void>();
  render(<EntryEditor mode={mode} conn={conn} tz={tz} onClose={onClose} onDone={onDone} />);
  return { onClose, onDone };
}

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

/** The offer's bold line; the entry it names is the server's text, set in its own direction. */
function offerLine(entry: string) {
  return (_: string, el: Element | null) =>
    el?.tagName === "STRONG" && el.textContent === `Diese Zeit als Pause vom Eintrag ${entry} abziehen?`;
}

describe("entry editor", () => {
  it("refuses a short reason on the device and sends nothing", () => {
    const create = vi.spyOn(api, "createSession");
    open({ kind: "create", date: "2026-01-07", policy: direct });
    type("Von", "08:00");
    type("Bis", "12:00");
    type("Begründung", " ab ");
    click("Speichern");
    expect(screen.getByText("Bitte eine Begründung angeben (mindestens 3 Zeichen).")).toBeTruthy();
    expect(create).not.toHaveBeenCalled();
    expect((screen.getByLabelText("Von") as HTMLInputElement).value).toBe("08:00");
  });

  it("a break the number field cannot read (it reports an empty value) is refused, not sent as 0", () => {
    const create = vi.spyOn(api, "createSession");
    open({ kind: "create", date: "2026-01-07", policy: direct });
    type("Von", "08:00");
    type("Bis", "12:00");
    type("Begründung", "Nachtrag");
    const pause = screen.getByLabelText("Pause") as HTMLInputElement;
    // What a browser does with "5e" in a number input: an empty value and a bad-input flag.
    Object.defineProperty(pause, "validity", { value: { badInput: true }, configurable: true });
    type("Pause", "");
    click("Speichern");
    expect(screen.getByText("Pause in ganzen Minuten (0 bis 720).")).toBeTruthy();
    expect(create).not.toHaveBeenCalled();
  });

  it("offers to deduct an overlapping time as a break, once", async () => {
    const overlap = new ApiError(422, "validation", "Überschneidung", "overlap_breakable", ["08:00–16:00"]);
    const create = vi.spyOn(api, "createSession").mockRejectedValueOnce(overlap).mockRejectedValueOnce(overlap);
    open({ kind: "create", date: "2026-01-07", policy: direct });
    type("Von", "12:00");
    type("Bis", "12:30");
    type("Begründung", "Mittag vergessen");
    click("Speichern");
    expect((await screen.findByText(offerLine("08:00–16:00"))).querySelector("bdi")?.textContent).toBe("08:00–16:00");
    expect(create.mock.calls[0][1]).not.toHaveProperty("asBreak");

    click("Als Pause abziehen");
    await screen.findByRole("alert");
    expect(create.mock.calls[1][1]).toMatchObject({ startTime: "12:00", endTime: "12:30", asBreak: true });
    expect(screen.getByRole("alert").textContent).toContain("Überschneidung");
    expect(screen.getByText(offerLine("08:00–16:00"))).toBeTruthy();

    click("Zurück");
    expect((screen.getByLabelText("Von") as HTMLInputElement).value).toBe("12:00");
  });

  it("names the existing entry generically when the server gives no detail", async () => {
    vi.spyOn(api, "createSession").mockRejectedValue(new ApiError(422, "validation", "x", "overlap_breakable"));
    open({ kind: "create", date: "2026-01-07", policy: direct });
    type("Von", "12:00");
    type("Bis", "12:30");
    type("Begründung", "abc");
    click("Speichern");
    await screen.findByText(offerLine("dem bestehenden Eintrag"));
  });

  it("switches from edit to delete and back with the reason kept, and deletes with the reason only", async () => {
    const del = vi.spyOn(api, "deleteSession").mockResolvedValue(done);
    const { onDone } = open({ kind: "edit", date: "2026-01-07", session: closed, policy: request });
    expect(screen.getByRole("dialog", { name: "Eintrag bearbeiten" })).toBeTruthy();
    expect(screen.getByText(request.message)).toBeTruthy();
    type("Begründung", "Doppelt");
    click("Eintrag löschen …");
    expect(screen.getByRole("dialog", { name: "Eintrag löschen" })).toBeTruthy();
    expect(screen.getByText(wholeText("08:00–16:00 · 8:00 h"))).toBeTruthy();
    expect((screen.getByLabelText("Begründung") as HTMLTextAreaElement).value).toBe("Doppelt");
    click("Zurück");
    expect(screen.getByRole("dialog", { name: "Eintrag bearbeiten" })).toBeTruthy();
    click("Eintrag löschen …");
    click("Löschen beantragen");
    await waitFor(() => expect(onDone).toHaveBeenCalledWith({ action: "delete", response: done }));
    expect(del).toHaveBeenCalledWith(conn, closed.id, "Doppelt");
  });

  it("cannot be closed while a request runs", async () => {
    let finish: (o: SessionOutcome) => void = () => undefined;
    vi.spyOn(api, "createSession").mockReturnValue(new Promise((ok) => (finish = ok)));
    const { onClose, onDone } = open({ kind: "create", date: "2026-01-07", policy: direct });
    type("Von", "08:00");
    type("Bis", "09:00");
    type("Begründung", "abc");
    click("Speichern");
    fireEvent.keyDown(document, { key: "Escape" });
    expect((screen.getByRole("button", { name: "Schließen" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Abbrechen" }) as HTMLButtonElement).disabled).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => finish(done));
    expect(onDone).toHaveBeenCalledWith({ action: "create", response: done });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("offers the work location while the list loads, and then sends none for a new entry", async () => {
    updateState({ workLocations: null });
    vi.spyOn(api, "workLocations").mockReturnValue(new Promise(() => undefined));
    const create = vi.spyOn(api, "createSession").mockResolvedValue(done);
    open({ kind: "create", date: "2026-01-07", policy: direct });
    const select = screen.getByLabelText("Arbeitsort") as HTMLSelectElement;
    expect(select.disabled).toBe(true);
    expect(select.textContent).toBe("Lädt \u2026");
    type("Von", "08:00");
    type("Bis", "09:00");
    type("Begründung", "abc");
    click("Speichern");
    await waitFor(() => expect(create).toHaveBeenCalled());
    expect(create.mock.calls[0][1]).not.toHaveProperty("workLocationId");
  });
});

describe("sheet focus", () => {
  function Opener() {
    const [shown, setShown] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setShown(true)}>
          Öffnen
        </button>
        {shown && (
          <EntryEditor
            mode={{ kind: "delete", date: "2026-01-07", session: closed, policy: direct }}
            conn={conn}
            tz={tz}
            onClose={() => setShown(false)}
            onDone={() => setShown(false)}
          />
        )}
      </>
    );
  }

  it("focuses the reason, keeps Tab inside and gives the focus back on closing", () => {
    render(<Opener />);
    const opener = screen.getByRole("button", { name: "Öffnen" });
    opener.focus();
    fireEvent.click(opener);
    const reason = screen.getByLabelText("Begründung");
    expect(document.activeElement).toBe(reason);

    const dialog = screen.getByRole("dialog");
    const close = screen.getByRole("button", { name: "Schließen" });
    const submit = screen.getByRole("button", { name: "Löschen" });
    close.focus();
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(submit);
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(close);
    dialog.focus();
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(submit);

    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
