import type { Week } from "../../../core/server/records";
import { classNames } from "../../ui";
import { IsolatedParts } from "../../ui/IsolatedParts";
import { keyed } from "../../ui/unique-keys";
import { weekdayShort } from "../../format";
import { dayTile, weekLegend } from "./week-figures";

export interface WeekDayGridProps {
  week: Week;
  runningDate: string | null;
  running: number;
  onOpenDay: (date: string) => void;
}

const barTones = {
  future: "bg-ink4/60",
  reached: "bg-green",
  plain: "bg-ink",
} as const;

export function WeekDayGrid({ week, runningDate, running, onOpenDay }: WeekDayGridProps) {
  const legend = weekLegend(week.days);
  return (
    <div className="border-t border-hairline pt-3">
      <div className="grid grid-cols-7 gap-1">
        {keyed(week.days, (d) => d.date).map(({ key, item: day }) => {
          const tile = dayTile(day, runningDate, running);
          return (
            <button
              key={key}
              type="button"
              aria-label={tile.label}
              aria-current={day.today ? "date" : undefined}
              onClick={() => onOpenDay(day.date)}
              className={classNames(
                "relative flex min-h-[88px] flex-col items-center gap-1 rounded-[10px] border px-0.5 pt-2 pb-1.5",
                "transition-colors hover:bg-hover",
                day.today ? "border-btnline bg-active" : "border-transparent",
              )}
            >
              <span
                className={classNames(
                  "text-[11px] font-semibold leading-tight",
                  day.today ? "text-ink" : tile.dim ? "text-ink4" : "text-ink3",
                )}
              >
                {weekdayShort(day.date)}
              </span>
              <span aria-hidden="true" className="relative h-9 w-2 overflow-hidden rounded-chip bg-track">
                <span
                  className={classNames("absolute inset-x-0 bottom-0 rounded-chip", barTones[tile.barTone])}
                  style={{ height: `${tile.barShare * 100}%` }}
                />
              </span>
              <span className={classNames("text-[11px] leading-tight tabular-nums", tile.dim ? "text-ink4" : "text-ink2")}>
                {tile.valueText}
              </span>
              <span
                aria-hidden="true"
                className={classNames(
                  "h-3.5 text-[10px] font-semibold leading-[14px]",
                  tile.marker ? "text-amber" : "text-transparent",
                )}
              >
                {tile.marker ? tile.marker.short : "\u00b7"}
              </span>
              {day.pendingRequests > 0 && (
                <span aria-hidden="true" className="absolute top-1 right-1 size-1.5 rounded-full bg-amber" />
              )}
            </button>
          );
        })}
      </div>
      {legend.length > 0 && (
        <p className="mt-2 text-[12px] text-ink3 [overflow-wrap:anywhere]">
          <IsolatedParts parts={legend} />
        </p>
      )}
    </div>
  );
}
