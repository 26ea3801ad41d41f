import { answerReplaceQuestion } from "../../core/connection/connection";
import { useAppState } from "../../core/app-state/app-state";
import { unreadableQueued } from "../../core/storage/stored-unread";
import { Button } from "../ui/Button";
import { replaceQuestionParts } from "./replace-texts";

/** Asks over the whole window whether a link may replace the current connection. */
export function ReplaceQuestionDialog() {
  const { replaceQuestion, queue } = useAppState();
  if (replaceQuestion === null) return null;
  const parts = replaceQuestionParts(replaceQuestion, queue.length + unreadableQueued());
  return (
    <div
      role="alertdialog"
      aria-modal="true"
      aria-labelledby="replace-question-title"
      aria-describedby="replace-question-text"
      className="absolute inset-0 z-10 flex flex-col justify-end bg-bg px-5 py-6"
    >
      <h2 id="replace-question-title" className="text-h">
        Verbindung ersetzen?
      </h2>
      <p id="replace-question-text" className="mt-3 text-small text-ink2 [overflow-wrap:anywhere]">
        {parts.map((part, i) => (typeof part === "string" ? part : <bdi key={i}>{part.server}</bdi>))}
      </p>
      <div className="mt-4 flex gap-2">
        <Button variant="ghost" className="flex-1" autoFocus onClick={() => answerReplaceQuestion(false)}>
          Abbrechen
        </Button>
        <Button variant="danger" className="flex-1" onClick={() => answerReplaceQuestion(true)}>
          Verbinden
        </Button>
      </div>
    </div>
  );
}
