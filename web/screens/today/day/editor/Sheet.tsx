import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import X from "lucide-react/icons/x";
import { fieldAround } from "./Field";
import { focusableSelector, focusByKey, inertBesides, isTabKey, laidOut } from "../../../ui/focusable";

export { focusableSelector };

/** Bottom safe area less an on-screen keyboard; 0 on the desktop. */
export const sheetBottomPadding = "max(0px, calc(var(--safe-bottom) - var(--native-keyboard, 0px)))";

const scrollDelayMs = 300;

export interface SheetProps {
  title: string;
  onClose: () => void;
  busy: boolean;
  footer?: ReactNode;
  children: ReactNode;
}

function isFormControl(el: Element | null): el is HTMLElement {
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

export function Sheet({ title, onClose, busy, footer, children }: SheetProps) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  // The key listener reads the latest values without being registered again.
  const latest = useRef({ busy, onClose });
  latest.current = { busy, onClose };

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const root = panel.current;
    // What the sheet covers takes neither keys nor the pointer while it is open.
    const restore = root?.parentElement ? inertBesides(root.parentElement) : () => undefined;
    if (root) {
      const first = root.querySelector<HTMLElement>("[data-autofocus]");
      (first ?? root).focus();
    }

    const onKey = (event: KeyboardEvent) => {
      const box = panel.current;
      if (event.key === "Escape") {
        event.preventDefault();
        if (!latest.current.busy) latest.current.onClose();
        return;
      }
      if (!isTabKey(event) || !box) return;
      const items = Array.from(box.querySelectorAll<HTMLElement>(focusableSelector)).filter(laidOut);
      if (items.length === 0) return;
      const active = document.activeElement;
      const firstItem = items[0];
      const lastItem = items[items.length - 1];
      if (event.shiftKey && (active === firstItem || active === box)) {
        event.preventDefault();
        focusByKey(lastItem);
      } else if (!event.shiftKey && active === lastItem) {
        event.preventDefault();
        focusByKey(firstItem);
      }
    };

    let scrollTimer: ReturnType<typeof setTimeout> | null = null;
    const revealFocused = () => {
      const box = panel.current;
      const active = document.activeElement;
      if (box && isFormControl(active) && box.contains(active)) fieldAround(active).scrollIntoView({ block: "nearest" });
    };
    const onFocusIn = (event: FocusEvent) => {
      const box = panel.current;
      if (!box || !(event.target instanceof Node) || !box.contains(event.target)) return;
      if (scrollTimer !== null) clearTimeout(scrollTimer);
      scrollTimer = setTimeout(() => {
        scrollTimer = null;
        revealFocused();
      }, scrollDelayMs);
    };

    document.addEventListener("keydown", onKey);
    document.addEventListener("focusin", onFocusIn);
    window.addEventListener("horvant-safe-area", revealFocused);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", onFocusIn);
      window.removeEventListener("horvant-safe-area", revealFocused);
      if (scrollTimer !== null) clearTimeout(scrollTimer);
      restore();
      if (opener && opener.isConnected) opener.focus();
    };
  }, []);

  return createPortal(
    <div
      className="fixed inset-0 z-50 flex flex-col items-center justify-end"
      style={{ paddingTop: "calc(var(--safe-top) + 24px)", paddingBottom: "var(--native-keyboard, 0px)" }}
    >
      <div
        aria-hidden="true"
        className="absolute inset-0 bg-[rgb(0_0_0/0.55)]"
        onClick={() => {
          if (!busy) onClose();
        }}
      />
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className="relative flex max-h-full w-full max-w-[480px] flex-col rounded-t-card border border-b-0 border-line bg-surface outline-none focus-visible:outline-none"
        style={{ paddingLeft: "var(--safe-left)", paddingRight: "var(--safe-right)" }}
      >
        <div className="flex shrink-0 items-center justify-between gap-3 border-b border-hairline py-1.5 pr-2 pl-5">
          <h2 id={titleId} className="text-h text-ink">
            {title}
          </h2>
          <button
            type="button"
            aria-label="Schließen"
            disabled={busy}
            onClick={onClose}
            className="inline-flex size-11 items-center justify-center rounded-control text-ink2 transition-colors enabled:hover:bg-hover enabled:hover:text-ink disabled:opacity-50"
          >
            <X size={20} strokeWidth={1.8} aria-hidden="true" />
          </button>
        </div>
        <div
          className="min-h-0 flex-1 overflow-y-auto overscroll-contain px-5 pt-4"
          style={{ paddingBottom: footer ? "16px" : `calc(${sheetBottomPadding} + 16px)` }}
        >
          {children}
        </div>
        {footer && (
          <div
            className="shrink-0 border-t border-hairline px-5 pt-3"
            style={{ paddingBottom: `calc(${sheetBottomPadding} + 12px)` }}
          >
            {footer}
          </div>
        )}
      </div>
    </div>,
    document.body,
  );
}
