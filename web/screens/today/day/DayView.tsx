import { useCallback, useEffect, useId, useRef, useState } from "react";
import ChevronLeft from "lucide-react/icons/chevron-left";
import ChevronRight from "lucide-react/icons/chevron-right";
import Plus from "lucide-react/icons/plus";
import { api, type Connection } from "../../../core/server/api";
import { addDays, localDate } from "../../../core/clock/day-math";
import { isMobile } from "../../../core/desktop/device";
import type { ChangeRequest, Day } from "../../../core/server/records";
import { rejectedToday } from "../../../core/punches/rejected";
import { useAppState } from "../../../core/app-state/app-state";
import { Button, ErrorBox, KeepTogether, Notice, ServerText, type NoticeTone } from "../../ui";
import { IsolatedParts } from "../../ui/IsolatedParts";
import { keyed } from "../../ui/unique-keys";
import { formatBalance, formatHours, formatLongDate } from "../../format";
import { useFocusWhenLost } from "../../use-focus-when-lost";
import { useNow } from "../../use-now";
import { DaySkeleton } from "./DaySkeleton";
import { EntryEditor, type EditorResult } from "./editor/EntryEditor";
import { IconButton } from "../IconButton";
import { RejectedPunchList } from "../RejectedPunchList";
import { SessionRow } from "./SessionRow";
import { Stat } from "./Stat";
import { dayFigures, dayNotice, formatRequestedAt, requestKindLabels, rowPolicy, sortedSessions } from "./day-figures";
import type { EditorMode } from "./editor/entry-form";
import { applyOutcomeStatus } from "./outcome-status";
import { serverTooOldText, viewErrorMessage } from "../server-too-old";
import { loadWorkLocations } from "../work-locations";

export interface DayViewProps {
  date: string;
  maxDate: string;
  conn: Connection;
  tz: string;
  onBack: () => void;
  onDate: (date: string) => void;
  onChanged: () => void;
}

const confirmationMs = 6000;
/** A proposed time this long is a time of day ("08:30", "24:00"), kept on one line with its range. */
const shortTime = 5;
const dash = "\u2013";

export function DayView({ date, maxDate, conn, tz, onBack, onDate, onChanged }: DayViewProps) {
  const { clock, lastSyncAt, clockOffsetSeconds } = useAppState();
  const now = useNow(30_000);
  const [day, setDay] = useState<Day | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [editor, setEditor] = useState<EditorMode | null>(null);
  const [confirmation, setConfirmation] = useState<{ tone: NoticeTone; text: string } | null>(null);
  const [withdrawing, setWithdrawing] = useState<string | null>(null);
  const [withdrawError, setWithdrawError] = useState<string | null>(null);
  // After a delete the row that opened the editor goes away: the focus goes to the list's heading instead.
  const [focusEntries, setFocusEntries] = useState(false);
  const entries = useRef<HTMLHeadingElement>(null);
  const heading = useFocusWhenLost<HTMLHeadingElement>();

  // Answers are never cancelled: only those for the date still shown, and of the newest load, count.
  const shownDate = useRef(date);
  shownDate.current = date;
  const loadSeq = useRef(0);
  const mounted = useRef(true);
  const entriesTitle = useId();
  const confirmTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (confirmTimer.current !== null) clearTimeout(confirmTimer.current);
    };
  }, []);

  const load = useCallback(async () => {
    const seq = ++loadSeq.current;
    const requested = date;
    setLoading(true);
    setLoadError(null);
    try {
      const answer = await api.day(conn, requested);
      if (mounted.current && shownDate.current === requested) setDay(answer);
    } catch (failure) {
      if (mounted.current && shownDate.current === requested) setLoadError(viewErrorMessage(failure));
    } finally {
      if (mounted.current && seq === loadSeq.current) setLoading(false);
    }
  }, [date, conn.baseUrl, conn.apiKey]);

  useEffect(() => {
    setDay((d) => (d && d.date !== date ? null : d));
    setWithdrawError(null);
    void load();
  }, [load, lastSyncAt]);

  useEffect(() => {
    void loadWorkLocations(conn);
  }, [conn.baseUrl, conn.apiKey]);

  useEffect(() => {
    // Runs after the closed sheet has handed the focus back to its opener.
    if (!focusEntries || editor !== null) return;
    setFocusEntries(false);
    entries.current?.focus();
  }, [focusEntries, editor]);

  const confirm = (tone: NoticeTone, text: string) => {
    if (confirmTimer.current !== null) clearTimeout(confirmTimer.current);
    setConfirmation({ tone, text });
    confirmTimer.current = setTimeout(() => {
      confirmTimer.current = null;
      setConfirmation(null);
    }, confirmationMs);
  };

  const onEditorDone = (result: EditorResult) => {
    setEditor(null);
    if (result.action === "delete") setFocusEntries(true);
    if (result.response.outcome === "direct") confirm("green", result.action === "delete" ? "Gelöscht." : "Gespeichert.");
    else confirm("amber", "Antrag gestellt \u2013 wartet auf Freigabe.");
    applyOutcomeStatus(result.response);
    void load();
    onChanged();
  };

  const withdraw = async (request: ChangeRequest) => {
    setWithdrawing(request.id);
    setWithdrawError(null);
    try {
      await api.withdraw(conn, request.id);
      if (!mounted.current) return;
      confirm("green", "Antrag zurückgezogen.");
      void load();
      onChanged();
    } catch (failure) {
      if (mounted.current) setWithdrawError(viewErrorMessage(failure));
    } finally {
      if (mounted.current) setWithdrawing(null);
    }
  };

  const shown = day && day.date === date ? day : null;
  const figures = dayFigures(shown, date, clock?.status ?? null, now, tz, clockOffsetSeconds);
  const summary = shown?.summary ?? null;
  const createPolicy = shown?.policy?.create ?? null;
  const notice = shown ? dayNotice(shown) : null;
  const rowSize = isMobile ? "md" : "sm";
  const addSize = isMobile ? "lg" : "md";
  const isToday = date === localDate(now, tz);

  let ist = dash;
  let istHint: string | undefined;
  let saldo = dash;
  let saldoTone: "green" | "red" | null = null;
  if (summary && !figures.future) {
    ist = formatHours(figures.ist);
    if (summary.creditMinutes) istHint = `inkl. ${formatHours(summary.creditMinutes)} Gutschrift`;
    saldo = `${formatBalance(figures.balance)} h`;
    saldoTone = figures.balance >= 0 ? "green" : "red";
  }

  return (
    <div className="flex h-full flex-col gap-4 overflow-y-auto px-5 pt-2 pb-4">
      <div className="flex items-center justify-between">
        <button
          type="button"
          onClick={onBack}
          className="-ml-2 inline-flex h-11 items-center gap-1 rounded-control px-2 text-small font-medium text-ink2 transition-colors hover:bg-hover hover:text-ink"
        >
          <ChevronLeft size={18} strokeWidth={1.8} aria-hidden="true" />
          Woche
        </button>
        <div className="-mr-2 flex">
          <IconButton label="Vorheriger Tag" onClick={() => onDate(addDays(date, -1))}>
            <ChevronLeft strokeWidth={1.8} aria-hidden="true" />
          </IconButton>
          <IconButton label="Nächster Tag" onClick={() => onDate(addDays(date, 1))} disabled={date >= maxDate}>
            <ChevronRight strokeWidth={1.8} aria-hidden="true" />
          </IconButton>
        </div>
      </div>

      <div>
        <h1 ref={heading} tabIndex={-1} className="text-h text-ink">
          {formatLongDate(date)}
        </h1>
        {figures.notes.length > 0 && (
          <p className="mt-0.5 text-small text-amber [overflow-wrap:anywhere]">
            <IsolatedParts parts={figures.notes} />
          </p>
        )}
      </div>

      <div className="card grid grid-cols-3 gap-3 px-4 py-3.5">
        <Stat label="Soll" value={summary ? formatHours(summary.targetMinutes) : dash} />
        <Stat label="Ist" value={ist} hint={istHint} />
        <Stat label="Saldo" value={saldo} tone={saldoTone} />
      </div>

      {/* Always there, so that a notice put in it is announced; while empty it takes no gap. */}
      <div aria-live="polite" className="empty:-mt-4">
        {confirmation && <Notice tone={confirmation.tone}>{confirmation.text}</Notice>}
      </div>

      {loadError !== null && (
        <div className="flex flex-col items-start gap-2">
          <div className="self-stretch">
            <ErrorBox message={loadError} />
          </div>
          <Button variant="neutral" size="sm" onClick={() => void load()}>
            Erneut versuchen
          </Button>
        </div>
      )}

      {shown && !shown.policy && (
        <Notice tone="amber">{`${serverTooOldText} Bis dahin lassen sich Einträge nur in der Web-App ändern.`}</Notice>
      )}
      {notice !== null && (
        <Notice tone="amber">
          <ServerText text={notice} />
        </Notice>
      )}

      <section aria-labelledby={entriesTitle} className="flex flex-col gap-2">
        <h2 ref={entries} id={entriesTitle} tabIndex={-1} className="label-caps">
          Einträge
        </h2>
        {!shown && loading && <DaySkeleton />}
        {shown && shown.sessions.length === 0 && <p className="text-small text-ink3">Keine Einträge an diesem Tag.</p>}
        {shown && shown.sessions.length > 0 && (
          <ul className="card px-4">
            {keyed(sortedSessions(shown.sessions), (s) => s.id).map(({ key, item: session }) => {
              const policy = rowPolicy(session, shown);
              return (
                <SessionRow
                  key={key}
                  session={session}
                  tz={tz}
                  now={now}
                  policy={policy}
                  size={rowSize}
                  onEdit={() => policy && setEditor({ kind: "edit", date, session, policy })}
                  onDelete={() => policy && setEditor({ kind: "delete", date, session, policy })}
                />
              );
            })}
          </ul>
        )}
        {shown?.policy && createPolicy && createPolicy.allowed === "none" && (
          <p className="text-small text-ink3">
            <ServerText text={createPolicy.message} />
          </p>
        )}
        {shown?.policy && createPolicy && createPolicy.allowed !== "none" && (
          <Button
            variant="neutral"
            size={addSize}
            className="mt-1 w-full"
            onClick={() => setEditor({ kind: "create", date, policy: createPolicy })}
          >
            <Plus size={16} strokeWidth={2} aria-hidden="true" />
            Eintrag hinzufügen
          </Button>
        )}
      </section>

      {shown?.requests && shown.requests.length > 0 && (
        <section className="flex flex-col gap-2">
          <h2 className="label-caps">Offene Anträge</h2>
          {keyed(shown.requests, (r) => r.id).map(({ key, item: request }) => (
            <RequestBox
              key={key}
              request={request}
              tz={tz}
              now={now}
              spinning={withdrawing === request.id}
              disabled={withdrawing !== null && withdrawing !== request.id}
              onWithdraw={() => void withdraw(request)}
            />
          ))}
          {withdrawError !== null && <ErrorBox message={withdrawError} />}
        </section>
      )}

      {shown && <RejectedPunchList day={shown} tz={tz} local={isToday ? rejectedToday(now) : []} />}

      {editor && (
        <EntryEditor mode={editor} conn={conn} tz={tz} onClose={() => setEditor(null)} onDone={onEditorDone} />
      )}
    </div>
  );
}

function RequestBox({
  request,
  tz,
  now,
  spinning,
  disabled,
  onWithdraw,
}: {
  request: ChangeRequest;
  tz: string;
  now: Date;
  spinning: boolean;
  disabled: boolean;
  onWithdraw: () => void;
}) {
  const p = request.proposed;
  let second = `Gestellt ${formatRequestedAt(request.createdAt, tz, now)}`;
  if (p && p.breakMinutes > 0) second += ` \u00b7 Pause ${formatHours(p.breakMinutes)}`;
  return (
    <div className="flex items-start justify-between gap-3 rounded-control border border-amberline bg-amberbg px-3.5 py-2.5">
      <div className="min-w-0 text-small">
        <div className="font-medium text-ink tabular-nums">
          {requestKindLabels[request.kind]}
          {p && (
            <>
              {" \u00b7 "}
              {/* The proposed times are the server's strings: each in its own direction, a range of
                  times on one line; a longer text may break like any server text. */}
              <span className={p.startTime.length <= shortTime && (p.endTime ?? "").length <= shortTime ? "whitespace-nowrap" : undefined}>
                <ServerText text={p.startTime} />
                {"\u2013"}
                {p.endTime === null ? "läuft" : <ServerText text={p.endTime} />}
              </span>
            </>
          )}
        </div>
        <div className="text-ink3 tabular-nums">
          <KeepTogether text={second} />
        </div>
        <div className="cursor-text select-text text-ink2 [overflow-wrap:anywhere]">„<ServerText text={request.reason} />“</div>
      </div>
      <Button variant="ghost" size="sm" loading={spinning} disabled={disabled} onClick={onWithdraw}>
        Zurückziehen
      </Button>
    </div>
  );
}
