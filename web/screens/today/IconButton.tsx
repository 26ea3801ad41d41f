import type { ReactNode } from "react";

export interface IconButtonProps {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  children: ReactNode;
}

/** Square icon button; the label is both its accessible name and its tooltip. */
export function IconButton({ label, onClick, disabled = false, children }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      disabled={disabled}
      className={
        "inline-flex size-11 shrink-0 items-center justify-center rounded-control text-ink2 transition-colors " +
        "enabled:hover:bg-hover enabled:hover:text-ink disabled:opacity-30 [&>svg]:size-5"
      }
    >
      {children}
    </button>
  );
}
