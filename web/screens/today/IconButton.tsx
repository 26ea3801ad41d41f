import type { ReactNode } from "react";

export interface IconButtonProps {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  children: ReactNode;
}

/**
 * Square icon button; the label is its accessible name and its tooltip. The tooltip is the
 * page's own, not the web view's `title`: the desktop's tooltip outlives a button that goes
 * away under a still pointer, the page's goes with it.
 */
export function IconButton({ label, onClick, disabled = false, children }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      disabled={disabled}
      className={
        "group relative inline-flex size-11 shrink-0 items-center justify-center rounded-control text-ink2 transition-colors " +
        "enabled:hover:bg-hover enabled:hover:text-ink"
      }
    >
      {/* Only the icon fades when disabled: the tooltip inside the button would fade with it. */}
      <span className="inline-flex group-disabled:opacity-30 [&>svg]:size-5">{children}</span>
      <span
        aria-hidden="true"
        data-tooltip
        className={
          "pointer-events-none absolute top-full right-0 z-20 mt-1 whitespace-nowrap rounded-md border border-line bg-surface " +
          "px-2 py-1 text-[12px] text-ink2 opacity-0 transition-opacity group-hover:opacity-100 group-hover:delay-500 " +
          "group-focus-visible:opacity-100"
        }
      >
        {label}
      </span>
    </button>
  );
}
