import { classNames } from "../../ui";
import type { ChipTone } from "./day-figures";

const toneClasses: Readonly<Record<Exclude<ChipTone, null>, string>> = {
  green: "border-greenline bg-greenbg text-green",
  red: "border-red/30 bg-red/10 text-red",
  amber: "border-amberline bg-amberbg text-amber",
};

export function Chip({ tone, children }: { tone: ChipTone; children: string }) {
  return (
    <span
      className={classNames(
        "inline-flex items-center rounded-chip border px-2 py-px text-[11px] leading-4 font-medium",
        tone ? toneClasses[tone] : "border-line text-ink3",
      )}
    >
      {children}
    </span>
  );
}
