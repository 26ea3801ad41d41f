// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Punch } from "../../core/server/records";
import { resetStateForTests, updateState, type ReplaceQuestion } from "../../core/app-state/app-state";
import { Sheet } from "../today/day/editor/Sheet";
import { ReplaceQuestionDialog } from "./ReplaceQuestionDialog";

const answerReplaceQuestion = vi.hoisted(() => vi.fn());
vi.mock("../../core/connection/connection", () => ({ answerReplaceQuestion }));

const question: ReplaceQuestion = {
  by: "link",
  fromUrl: "https://a.example",
  fromName: "Max Mustermann",
  toUrl: "https://b.example",
  answerUrl: null,
  toName: "Erika Muster",
};

const keyStays =
  "Der API-Key der bisherigen Verbindung wird auf diesem Ger\u00e4t gel\u00f6scht. " +
  "In der Web-App bleibt er g\u00fcltig, bis du ihn dort unter Einstellungen, Apps widerrufst.";

function punches(n: number): Punch[] {
  return Array.from({ length: n }, (_, i) => ({
    clientId: `p${i}`,
    type: "clock_in",
    at: `2026-01-06T08:0${i}:00.000Z`,
    projectId: null,
  }));
}

beforeEach(() => {
  resetStateForTests();
  answerReplaceQuestion.mockClear();
  // jsdom lays nothing out; the focus trap skips what is not laid out.
  vi.spyOn(HTMLElement.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("ReplaceQuestionDialog", () => {
  it("shows nothing without a question", () => {
    const { container } = render(<ReplaceQuestionDialog />);
    expect(container.innerHTML).toBe("");
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
  });

  it.each<[string, Partial<ReplaceQuestion>, number, string, string[]]>([
    [
      "a link, nothing waiting",
      {},
      0,
      "Der Verbindungslink verbindet die App mit https://b.example (Erika Muster) statt mit https://a.example (Max Mustermann). " +
        keyStays,
      ["https://b.example", "Erika Muster", "https://a.example", "Max Mustermann"],
    ],
    [
      "a link, three waiting",
      {},
      3,
      "Der Verbindungslink verbindet die App mit https://b.example (Erika Muster) statt mit https://a.example (Max Mustermann), " +
        "3 nicht \u00fcbertragene Buchungen gehen verloren. " +
        keyStays,
      ["https://b.example", "Erika Muster", "https://a.example", "Max Mustermann"],
    ],
    [
      "a link whose answer names another address",
      { answerUrl: "https://a.example" },
      1,
      "Der Verbindungslink verbindet die App mit https://b.example (Erika Muster) statt mit https://a.example (Max Mustermann), " +
        "1 nicht \u00fcbertragene Buchungen gehen verloren. Der Server des Links nennt als seine Adresse https://a.example. " +
        keyStays,
      ["https://b.example", "Erika Muster", "https://a.example", "Max Mustermann", "https://a.example"],
    ],
    [
      "a typed key, two waiting",
      { by: "key" },
      2,
      "Der eingegebene API-Key verbindet die App mit https://b.example (Erika Muster) statt mit https://a.example (Max Mustermann), " +
        "2 nicht \u00fcbertragene Buchungen gehen verloren. " +
        keyStays,
      ["https://b.example", "Erika Muster", "https://a.example", "Max Mustermann"],
    ],
  ])("%s: names both addresses, both names and what is lost", (_name, patch, n, text, isolated) => {
    updateState({ replaceQuestion: { ...question, ...patch }, queue: punches(n) });
    render(<ReplaceQuestionDialog />);
    const dialog = screen.getByRole("alertdialog", { name: "Verbindung ersetzen?" });
    expect(dialog.querySelector("p")?.textContent).toBe(text);
    // Each server string sits in its own direction.
    expect([...dialog.querySelectorAll("bdi")].map((b) => b.textContent)).toEqual(isolated);
  });

  it("leaves out a name that is not known", () => {
    updateState({ replaceQuestion: { ...question, fromName: null, toName: null } });
    render(<ReplaceQuestionDialog />);
    expect(screen.getByRole("alertdialog").querySelector("p")?.textContent).toMatch(
      /^Der Verbindungslink verbindet die App mit https:\/\/b\.example statt mit https:\/\/a\.example\. /,
    );
  });

  it.each([
    ["Abbrechen", false],
    ["Verbinden", true],
  ])("%s answers %s; Abbrechen has the focus first", (label, agreed) => {
    updateState({ replaceQuestion: question });
    render(<ReplaceQuestionDialog />);
    expect(document.activeElement?.textContent).toBe("Abbrechen");
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(answerReplaceQuestion).toHaveBeenCalledWith(agreed);
  });
});

describe("the question over the entry editor", () => {
  function editorThenQuestion() {
    const onClose = vi.fn();
    const view = render(
      <>
        <button type="button">Bearbeiten</button>
        <Sheet title="Eintrag bearbeiten" onClose={onClose} busy={false} footer={<button type="button">Speichern</button>}>
          <input aria-label="Von" data-autofocus />
        </Sheet>
        <ReplaceQuestionDialog />
      </>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText("Von"));
    act(() => updateState({ replaceQuestion: question }));
    const dialog = screen.getByRole("alertdialog", { name: "Verbindung ersetzen?" });
    return { onClose, view, dialog };
  }

  it("lies above the sheet's layer, and everything below is inert", () => {
    const { dialog, view } = editorThenQuestion();
    const layer = dialog.parentElement as HTMLElement;
    const sheetLayer = screen.getByRole("dialog", { name: "Eintrag bearbeiten" }).parentElement as HTMLElement;
    // Both are layers of the page itself, not of the frame: the question comes last and higher.
    expect(layer.parentElement).toBe(document.body);
    expect(sheetLayer.parentElement).toBe(document.body);
    expect(layer.compareDocumentPosition(sheetLayer) & Node.DOCUMENT_POSITION_PRECEDING).toBeTruthy();
    const z = (el: HTMLElement) => Number(/\bz-\[?(\d+)\]?/.exec(el.className)?.[1] ?? 0);
    expect(z(layer)).toBeGreaterThan(z(sheetLayer));
    expect(layer.className).toMatch(/\bfixed\b/);
    expect(sheetLayer.hasAttribute("inert")).toBe(true);
    expect(view.container.hasAttribute("inert")).toBe(true);
    expect(layer.hasAttribute("inert")).toBe(false);
  });

  it("takes the focus and keeps it until answered; then the editor has it back", () => {
    const { dialog, onClose } = editorThenQuestion();
    const cancel = screen.getByRole("button", { name: "Abbrechen" });
    const agree = screen.getByRole("button", { name: "Verbinden" });
    expect(document.activeElement).toBe(cancel);

    fireEvent.keyDown(document.activeElement as Element, { key: "Tab" });
    expect(document.activeElement).toBe(agree);
    fireEvent.keyDown(document.activeElement as Element, { key: "Tab" });
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(document.activeElement as Element, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(agree);

    // Focus moved below by anything comes back.
    act(() => screen.getByLabelText("Von").focus());
    expect(dialog.contains(document.activeElement)).toBe(true);

    // Escape answers the question, not the editor below.
    fireEvent.keyDown(document.activeElement as Element, { key: "Escape" });
    expect(answerReplaceQuestion).toHaveBeenCalledWith(false);
    expect(onClose).not.toHaveBeenCalled();

    act(() => updateState({ replaceQuestion: null }));
    expect(screen.getByRole("dialog", { name: "Eintrag bearbeiten" }).parentElement?.hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(screen.getByLabelText("Von"));
  });
});
