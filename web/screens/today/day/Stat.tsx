import { KeepTogether, classNames } from "../../ui";

export function Stat({
  label,
  value,
  hint,
  tone = null,
}: {
  label: string;
  value: string;
  hint?: string;
  tone?: "green" | "red" | null;
}) {
  return (
    <div className="min-w-0">
      <div className="label-caps">{label}</div>
      <div
        className={classNames(
          "mt-1 truncate text-[17px] font-medium tabular-nums",
          tone === "green" ? "text-green" : tone === "red" ? "text-red" : "text-ink",
        )}
      >
        {value}
      </div>
      {hint && (
        <div className="text-[11px] text-ink3">
          <KeepTogether text={hint} />
        </div>
      )}
    </div>
  );
}
