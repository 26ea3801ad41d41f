import type { ReplaceQuestion } from "../../core/app-state/app-state";
import { keyStaysValidText, lostPunchesClause } from "../settings/settings-texts";

/** A piece of the question: German text, or a server's string to be shown in its own direction. */
export type QuestionPart = string | { server: string };

function place(url: string, name: string | null): QuestionPart[] {
  return name === null ? [{ server: url }] : [{ server: url }, " (", { server: name }, ")"];
}

/** The question before a link replaces the connection, in the words of the disconnect's confirmation. */
export function replaceQuestionParts(question: ReplaceQuestion, queued: number): QuestionPart[] {
  return [
    "Der Verbindungslink verbindet die App mit ",
    ...place(question.toUrl, question.toName),
    " statt mit ",
    ...place(question.fromUrl, question.fromName),
    `${lostPunchesClause(queued)}. Der API-Key der bisherigen Verbindung wird auf diesem Ger\u00e4t gel\u00f6scht. ` +
      keyStaysValidText,
  ];
}

export function questionText(parts: readonly QuestionPart[]): string {
  return parts.map((part) => (typeof part === "string" ? part : part.server)).join("");
}
