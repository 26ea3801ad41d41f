import type { ReplaceQuestion } from "../../core/app-state/app-state";
import { keyStaysValidText, lostPunchesClause } from "../settings/settings-texts";

/** A piece of the question: German text, or a server's string to be shown in its own direction. */
export type QuestionPart = string | { server: string };

function place(url: string, name: string | null): QuestionPart[] {
  return name === null ? [{ server: url }] : [{ server: url }, " (", { server: name }, ")"];
}

const openers: Record<ReplaceQuestion["by"], string> = {
  link: "Der Verbindungslink verbindet die App mit ",
  key: "Der eingegebene API-Key verbindet die App mit ",
};

/** The question before a link or a typed key replaces the connection, in the words of the disconnect's confirmation. */
export function replaceQuestionParts(question: ReplaceQuestion, queued: number): QuestionPart[] {
  const named: QuestionPart[] =
    question.answerUrl === null ? [] : [" Der Server des Links nennt als seine Adresse ", { server: question.answerUrl }, "."];
  return [
    openers[question.by],
    ...place(question.toUrl, question.toName),
    " statt mit ",
    ...place(question.fromUrl, question.fromName),
    `${lostPunchesClause(queued)}.`,
    ...named,
    ` Der API-Key der bisherigen Verbindung wird auf diesem Ger\u00e4t gel\u00f6scht. ${keyStaysValidText}`,
  ];
}

export function questionText(parts: readonly QuestionPart[]): string {
  return parts.map((part) => (typeof part === "string" ? part : part.server)).join("");
}
