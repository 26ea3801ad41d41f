import { useCallback, useEffect, useRef, useState } from "react";
import ChevronRight from "lucide-react/icons/chevron-right";
import { api } from "../../core/server/api";
import { addDays, localDate, mondayOf } from "../../core/clock/day-math";
import { errorMessage } from "../../core/server/error-message";
import type { Day, DaySession, Week } from "../../core/server/records";
import { rejectedToday } from "../../core/punches/rejected";
import { isConnected, orgTimeZone, useAppState } from "../../core/app-state/app-state";
import { Button, ErrorBox, classNames } from "../ui";
import { IsolatedParts } from "../ui/IsolatedParts";
import { keyed } from "../ui/unique-keys";
import { formatBalance, formatHours, formatShortDate } from "../format";
import { useFocusWhenLost } from "../use-focus-when-lost";
import { useNow } from "../use-now";
import { DayView } from "./day/DayView";
import { InfoRow } from "./InfoRow";
import { RejectedPunchList } from "./RejectedPunchList";
import { WeekCard } from "./week/WeekCard";
import { isServerTooOld, viewErrorMessage } from "./server-too-old";
import { formatSessionTime } from "./session-format";
import {
  canGoToNextWeek,
  followCalendar,
  nextWeekStart,
  previousWeekStart,
  sessionNetMinutes,
  todayBalance,
} from "./today-figures";

export function TodayScreen() {
  const state = useAppState();
  const now = useNow(30_000);
  const tz = orgTimeZone(state);
  const today = localDate(now, tz);
  const thisMonday = mondayOf(today);
  const connected = isConnected(state);
  const { baseUrl, apiKey, lastSyncAt } = state;
  const conn = connected && baseUrl && apiKey ? { baseUrl, apiKey } : null;

  const [weekStart, setWeekStart] = useState(thisMonday);
  const [knownMonday, setKnownMonday] = useState(thisMonday);
  const [week, setWeek] = useState<Week | null>(null);
  const [weekError, setWeekError] = useState<string | null>(null);
  const [outdated, setOutdated] = useState(false);
  const [day, setDay] = useState<Day | null>(null);
  const [dayError, setDayError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [openDay, setOpenDay] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);
  const heading = useFocusWhenLost<HTMLHeadingElement>(openDay === null);

  // The date passed into a new week: a card that showed the current week follows it.
  if (thisMonday !== knownMonday) {
    const next = followCalendar(weekStart, knownMonday, thisMonday);
    setKnownMonday(next.knownMonday);
    if (next.weekStart !== weekStart) setWeekStart(next.weekStart);
  }

  // Loads overlap freely; only the answers of the newest load are shown.
  const loadSeq = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    if (!connected || !baseUrl || !apiKey) return;
    const connection = { baseUrl, apiKey };
    const seq = ++loadSeq.current;
    const current = () => mounted.current && seq === loadSeq.current;
    setLoading(true);
    const [weekResult, dayResult] = await Promise.allSettled([api.week(connection, weekStart), api.day(connection)]);
    if (!current()) return;
    if (weekResult.status === "fulfilled") {
      setWeek(weekResult.value);
      setWeekError(null);
      setOutdated(false);
    } else {
      setWeek(null);
      setWeekError(viewErrorMessage(weekResult.reason));
      setOutdated(isServerTooOld(weekResult.reason));
    }
    if (dayResult.status === "fulfilled") {
      setDay(dayResult.value);
      setDayError(null);
    } else {
      setDayError(errorMessage(dayResult.reason));
    }
    setLoading(false);
  }, [connected, baseUrl, apiKey, weekStart]);

  useEffect(() => {
    void load();
  }, [load, lastSyncAt, reloads]);

  const reload = () => setReloads((n) => n + 1);
  const openToday = conn ? () => setOpenDay(today) : undefined;

  if (openDay !== null && conn) {
    return (
      <DayView
        date={openDay}
        maxDate={addDays(thisMonday, 6)}
        conn={conn}
        tz={tz}
        onBack={() => setOpenDay(null)}
        onDate={(d) => {
          setOpenDay(d);
          setWeekStart(mondayOf(d));
        }}
        onChanged={reload}
      />
    );
  }

  const todayDay = day && day.date === today ? day : null;
  const balance = todayBalance(state.clock, todayDay, now);
  const sessions = todayDay?.sessions ?? null;

  return (
    <div className="flex h-full flex-col gap-4 overflow-y-auto px-5 py-4">
      <div className="flex items-baseline justify-between gap-3">
        <h1 ref={heading} tabIndex={-1} className="text-h text-ink">
          Heute, {formatShortDate(today)}
        </h1>
        <Button variant="ghost" size="sm" loading={loading} onClick={reload}>
          Aktualisieren
        </Button>
      </div>

      <WeekCard
        week={week}
        loading={loading}
        error={weekError}
        outdated={outdated}
        now={now}
        clockOffsetSeconds={state.clockOffsetSeconds}
        canNext={canGoToNextWeek(weekStart, thisMonday)}
        onPrev={() => setWeekStart((w) => previousWeekStart(w))}
        onNext={() => setWeekStart((w) => nextWeekStart(w, thisMonday))}
        onOpenDay={(d) => setOpenDay(d)}
      />

      <section className="card flex flex-col gap-3 px-5 py-[18px]">
        <h2 className="label-caps">Bilanz heute</h2>
        <InfoRow label="Soll" value={formatHours(balance.soll)} />
        <InfoRow
          label="Ist"
          value={formatHours(balance.ist)}
          hint={balance.credit > 0 ? `davon Gutschrift ${formatHours(balance.credit)}` : undefined}
        />
        <div className="flex items-baseline justify-between gap-3 border-t border-line pt-3">
          <span className="text-[15px] text-ink3">Saldo heute</span>
          <span
            className={classNames(
              "tnum text-[22px] font-semibold tracking-[-0.01em]",
              balance.saldo >= 0 ? "text-green" : "text-red",
            )}
          >
            {formatBalance(balance.saldo)} h
          </span>
        </div>
        {balance.summary && balance.summary.breakMinutes > 0 && (
          <div className="text-small text-ink3">Pausen {formatHours(balance.summary.breakMinutes)}</div>
        )}
      </section>

      <section className="flex flex-col gap-1">
        <div className="flex items-center justify-between gap-3">
          <h2 className="label-caps">Einträge heute</h2>
          {openToday && (
            <button
              type="button"
              onClick={openToday}
              className="-mr-1 inline-flex h-9 items-center gap-0.5 px-1 text-small font-medium text-ink2 transition-colors hover:text-ink"
            >
              Bearbeiten
              <ChevronRight size={16} strokeWidth={1.8} aria-hidden="true" />
            </button>
          )}
        </div>
        {dayError !== null ? (
          <ErrorBox message={dayError} />
        ) : sessions === null || sessions.length === 0 ? (
          <p className="text-small text-ink3">
            {todayDay ? "Noch kein Eintrag heute." : loading ? "Lädt \u2026" : "Noch nicht geladen."}
          </p>
        ) : (
          <ul className="tnum text-table">
            {keyed(sessions, (s) => s.id).map(({ key, item }) => (
              <TodaySessionRow key={key} session={item} tz={tz} now={now} onOpen={openToday} />
            ))}
          </ul>
        )}
      </section>

      <RejectedPunchList day={todayDay} tz={tz} local={rejectedToday(now)} hint={openToday} />
    </div>
  );
}

function TodaySessionRow({
  session,
  tz,
  now,
  onOpen,
}: {
  session: DaySession;
  tz: string;
  now: Date;
  onOpen?: () => void;
}) {
  const { projects } = useAppState();
  const project = session.projectId ? projects.find((p) => p.id === session.projectId) : undefined;
  const incomplete = session.status === "incomplete";
  const details = [project?.name, incomplete ? "unvollständig" : undefined, session.pendingRequest ? "Antrag offen" : undefined]
    .filter((part): part is string => !!part);
  const end = session.endAt === null ? "läuft" : formatSessionTime(session.endAt, tz);
  return (
    <li>
      <button
        type="button"
        onClick={onOpen}
        className="flex w-full items-baseline gap-3 border-b border-hairline py-2.5 text-left transition-colors hover:bg-hover"
      >
        <span className="shrink-0 text-ink">
          {formatSessionTime(session.startAt, tz)}–{end}
        </span>
        <span
          className={classNames(
            "min-w-0 flex-1 truncate font-sans text-small",
            incomplete ? "text-red" : "text-ink3",
          )}
        >
          <IsolatedParts parts={details} />
        </span>
        <span className="shrink-0 text-ink2">{formatHours(sessionNetMinutes(session, now))}</span>
      </button>
    </li>
  );
}
