import { useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { answerReplaceQuestion } from "../../core/connection/connection";
import { useAppState } from "../../core/app-state/app-state";
import { unreadableQueued } from "../../core/storage/stored-unread";
import { Button } from "../ui/Button";
import { focusableSelector, focusByKey, inertBesides, isTabKey, laidOut } from "../ui/focusable";
import { ServerText } from "../ui/ServerText";
import { replaceQuestionParts } from "./replace-texts";

/**
 * Keeps the keyboard inside the question while it stands: everything else on the page is
 * inert, Tab and Shift+Tab go round its buttons, and Escape answers "Abbrechen". Its keys
 * never reach the layers below (the entry editor closes on Escape too). The focus goes back
 * where it was once the question is answered.
 */
function useQuestionFocus(open: boolean) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const root = box.current;
    if (!open || !root) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const restore = root.parentElement ? inertBesides(root.parentElement) : () => undefined;
    root.querySelector<HTMLElement>("[data-autofocus]")?.focus();

    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopImmediatePropagation();
        answerReplaceQuestion(false);
        return;
      }
      if (!isTabKey(event)) return;
      event.stopImmediatePropagation();
      const items = Array.from(root.querySelectorAll<HTMLElement>(focusableSelector)).filter(laidOut);
      if (items.length === 0) return;
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
      event.preventDefault();
      focusByKey(items[next]);
    };
    // Focus that lands outside (a layer mounted later, a script) comes back to the question.
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof Node && !root.contains(event.target)) {
        root.querySelector<HTMLElement>("[data-autofocus]")?.focus();
      }
    };
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn);
      restore();
      if (opener && opener.isConnected) opener.focus();
    };
  }, [open]);
  return box;
}

/** Asks over the whole window, above every other layer, whether a new connection may replace the current one. */
export function ReplaceQuestionDialog() {
  const { replaceQuestion, queue } = useAppState();
  const box = useQuestionFocus(replaceQuestion !== null);
  if (replaceQuestion === null) return null;
  const parts = replaceQuestionParts(replaceQuestion, queue.length + unreadableQueued());
  return createPortal(
    <div className="fixed inset-0 z-[100] bg-bg">
      <div
        ref={box}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="replace-question-title"
        aria-describedby="replace-question-text"
        tabIndex={-1}
        className="flex h-full flex-col justify-end px-5 py-6 text-ink outline-none"
      >
        <h2 id="replace-question-title" className="text-h">
          Verbindung ersetzen?
        </h2>
        <p id="replace-question-text" className="mt-3 text-small text-ink2 [overflow-wrap:anywhere]">
          {parts.map((part, i) => (typeof part === "string" ? part : <ServerText key={i} text={part.server} />))}
        </p>
        <div className="mt-4 flex gap-2">
          <Button variant="ghost" className="flex-1" data-autofocus onClick={() => answerReplaceQuestion(false)}>
            Abbrechen
          </Button>
          <Button variant="danger" className="flex-1" onClick={() => answerReplaceQuestion(true)}>
            Verbinden
          </Button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
