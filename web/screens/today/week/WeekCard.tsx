import ChevronLeft from "lucide-react/icons/chevron-left";
import ChevronRight from "lucide-react/icons/chevron-right";
import type { Week } from "../../../core/server/records";
import { ErrorBox, KeepTogether, Notice, classNames } from "../../ui";
import { formatBalance, formatHours, formatMinutes } from "../../format";
import { IconButton } from "../IconButton";
import { WeekDayGrid } from "./WeekDayGrid";
import { WeekSkeleton } from "./WeekSkeleton";
import { formatDateRange } from "../session-format";
import { isCurrentWeek, weekCreditFill, weekFill, weekStandingText } from "./week-figures";
import { weekWithRunning } from "../week-totals";

export interface WeekCardProps {
  week: Week | null;
  loading: boolean;
  error: string | null;
  outdated: boolean;
  now: Date;
  /** The device clock's offset: a running entry is counted on the clock card's timeline. */
  clockOffsetSeconds?: number | null;
  canNext: boolean;
  onPrev: () => void;
  onNext: () => void;
  onOpenDay: (date: string) => void;
}

export const weekOutdatedText =
  "Die Wochenübersicht braucht einen neueren Horvant-Server. Sie erscheint hier automatisch nach dem Server-Update.";

export function WeekCard({ week, loading, error, outdated, now, clockOffsetSeconds = null, canNext, onPrev, onNext, onOpenDay }: WeekCardProps) {
  const shown = week ? weekWithRunning(week, now, clockOffsetSeconds) : null;
  const caption = week === null || isCurrentWeek(week) ? "Diese Woche" : "Woche";
  let subline = "";
  if (week) subline = `KW ${week.isoWeek} \u00b7 ${formatDateRange(week.from, week.to)}`;
  else if (!outdated) subline = "KW \u2013";

  return (
    <section className="card flex flex-col gap-3 px-5 pt-4 pb-4" aria-busy={loading}>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0 pt-1">
          <div className="label-caps">{caption}</div>
          <div className="mt-1 tabular-nums min-h-[1.2em] text-[12px] text-ink3">
            <KeepTogether text={subline} />
          </div>
        </div>
        {!outdated && (
          <div className="-mr-2 -mt-1 flex shrink-0">
            <IconButton label="Vorherige Woche" onClick={onPrev} disabled={week === null && error === null}>
              <ChevronLeft strokeWidth={1.8} aria-hidden="true" />
            </IconButton>
            <IconButton label="Nächste Woche" onClick={onNext} disabled={!canNext}>
              <ChevronRight strokeWidth={1.8} aria-hidden="true" />
            </IconButton>
          </div>
        )}
      </div>
      {outdated ? <Notice tone="amber">{weekOutdatedText}</Notice> : error !== null && <ErrorBox message={error} />}
      {error === null && week === null && !outdated && <WeekSkeleton />}
      {week && shown && <WeekTotalsBlock week={week} shown={shown} onOpenDay={onOpenDay} />}
    </section>
  );
}

function WeekTotalsBlock({
  week,
  shown,
  onOpenDay,
}: {
  week: Week;
  shown: ReturnType<typeof weekWithRunning>;
  onOpenDay: (date: string) => void;
}) {
  const t = shown.totals;
  const fill = weekFill(t);
  const creditFill = weekCreditFill(t, fill);
  const standing = weekStandingText(t);
  return (
    <>
      <div className="flex items-baseline gap-1.5">
        <span className="tabular-nums text-[30px] leading-none font-semibold tracking-[-0.02em] text-ink">
          {formatMinutes(t.ist)}
        </span>
        <span className="text-small text-ink3">h von {formatHours(t.target)}</span>
      </div>
      {t.target > 0 && (
        <div
          role="progressbar"
          aria-label="Wochensoll erreicht"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(fill)}
          className="relative flex h-2 overflow-hidden rounded-chip bg-active"
        >
          <div
            className={classNames("h-full transition-[width] duration-700", t.over > 0 ? "bg-green" : "bg-ink")}
            style={{ width: `${fill}%` }}
          />
          {creditFill > 0 && (
            <div className="h-full rounded-r-chip bg-ink4/60" style={{ width: `${creditFill}%` }} />
          )}
        </div>
      )}
      <div className="flex flex-wrap tabular-nums justify-between gap-x-3 text-[12px] text-ink3">
        <span className={standing.over ? "text-green" : undefined}>
          <KeepTogether text={standing.text} />
        </span>
        <span>
          <KeepTogether text={`Saldo bis heute ${formatBalance(t.balanceToDate)} h`} />
        </span>
      </div>
      {t.expectedCredit > 0 && (
        <p className="-mt-1 text-[12px] text-ink3">
          <KeepTogether text={`Eingerechnet: ${formatHours(t.expectedCredit)} Gutschrift für kommende Tage (Urlaub, Feiertag).`} />
        </p>
      )}
      <WeekDayGrid week={week} runningDate={shown.runningDate} running={shown.running} onOpenDay={onOpenDay} />
    </>
  );
}
