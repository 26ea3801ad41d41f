// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Punch } from "../../core/server/records";
import { resetStateForTests, updateState, type ReplaceQuestion } from "../../core/app-state/app-state";
import { ReplaceQuestionDialog } from "./ReplaceQuestionDialog";

const answerReplaceQuestion = vi.hoisted(() => vi.fn());
vi.mock("../../core/connection/connection", () => ({ answerReplaceQuestion }));

const question: ReplaceQuestion = {
  fromUrl: "https://a.example",
  fromName: "Max Mustermann",
  toUrl: "https://b.example",
  toName: "Erika Muster",
};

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
});
afterEach(cleanup);

describe("ReplaceQuestionDialog", () => {
  it("shows nothing without a question", () => {
    const { container } = render(<ReplaceQuestionDialog />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [
      0,
      "Der Verbindungslink verbindet die App mit https://b.example (Erika Muster) statt mit https://a.example (Max Mustermann). " +
        "Der API-Key der bisherigen Verbindung wird auf diesem Ger\u00e4t gel\u00f6scht. " +
        "In der Web-App bleibt er g\u00fcltig, bis du ihn dort unter Einstellungen, Apps widerrufst.",
    ],
    [
      3,
      "Der Verbindungslink verbindet die App mit https://b.example (Erika Muster) statt mit https://a.example (Max Mustermann), " +
        "3 nicht \u00fcbertragene Buchungen gehen verloren. " +
        "Der API-Key der bisherigen Verbindung wird auf diesem Ger\u00e4t gel\u00f6scht. " +
        "In der Web-App bleibt er g\u00fcltig, bis du ihn dort unter Einstellungen, Apps widerrufst.",
    ],
  ])("with %i waiting punches names both addresses and what is lost", (n, text) => {
    updateState({ replaceQuestion: question, queue: punches(n) });
    render(<ReplaceQuestionDialog />);
    const dialog = screen.getByRole("alertdialog", { name: "Verbindung ersetzen?" });
    expect(dialog.querySelector("p")?.textContent).toBe(text);
    // Each server string sits in its own direction.
    expect([...dialog.querySelectorAll("bdi")].map((b) => b.textContent)).toEqual([
      "https://b.example",
      "Erika Muster",
      "https://a.example",
      "Max Mustermann",
    ]);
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
