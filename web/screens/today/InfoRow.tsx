import type { ReactNode } from "react";
import { KeepTogether } from "../ui/KeepTogether";

export function InfoRow({ label, value, hint }: { label: string; value: ReactNode; hint?: string }) {
  return (
    <div className="flex items-baseline justify-between gap-3">
      <span className="text-[15px] text-ink3">{label}</span>
      <span className="text-right">
        <span className="tnum block text-[17px] font-medium text-ink2">{value}</span>
        {hint && (
          <span className="block text-[12px] text-ink3">
            <KeepTogether text={hint} />
          </span>
        )}
      </span>
    </div>
  );
}
