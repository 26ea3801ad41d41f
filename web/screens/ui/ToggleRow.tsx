import { classNames } from "./class-names";

export interface ToggleRowProps {
  label: string;
  hint?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (next: boolean) => void;
}

export function ToggleRow({ label, hint, checked, disabled = false, onChange }: ToggleRowProps) {
  return (
    <div className="flex items-center justify-between gap-4 border-b border-hairline py-3">
      <div className="min-w-0">
        <div className="text-body text-ink">{label}</div>
        {hint && <div className="text-small text-ink3">{hint}</div>}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        disabled={disabled}
        onClick={() => onChange(!checked)}
        className={classNames(
          "relative h-[26px] w-11 shrink-0 rounded-chip border transition-colors disabled:cursor-not-allowed disabled:opacity-50",
          checked ? "border-signal bg-signal" : "border-btnline bg-btn",
        )}
      >
        <span
          aria-hidden="true"
          className={classNames(
            "absolute top-[2px] left-0 size-[19px] rounded-full transition-[transform,background-color]",
            checked ? "translate-x-[21px] bg-white" : "translate-x-[2px] bg-ink4",
          )}
        />
      </button>
    </div>
  );
}
