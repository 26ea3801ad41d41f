import { useEffect, useRef } from "react";
import { submitPunchWithKey } from "../../core/connection/punch-line";
import { rejectedToday } from "../../core/punches/rejected";
import { chosenProjectId, updateSettings } from "../../core/app-state/settings";
import { useAppState } from "../../core/app-state/app-state";
import { clockSkewWarning } from "../../core/punches/server-status";
import { unreadableQueueUncounted, unreadableQueued } from "../../core/storage/stored-unread";
import { Button } from "../ui/Button";
import { Notice } from "../ui/Notice";
import { Select } from "../ui/Select";
import { ServerText } from "../ui/ServerText";
import { KeepTogether } from "../ui/KeepTogether";
import { useNow } from "../use-now";
import { clockCard, projectLabel } from "./clock-card";
import { clockNotices } from "./clock-notices";

type Slot = "primary" | "secondary";

/**
 * The pressed punch button is disabled while the punch runs and then makes way for the next
 * status's buttons: the focus goes to the button that stands where the pressed one stood.
 */
function usePunchFocus(busy: boolean, status: string) {
  const row = useRef<HTMLDivElement>(null);
  const pressed = useRef<Slot | null>(null);
  useEffect(() => {
    const slot = pressed.current;
    const box = row.current;
    if (busy || slot === null || !box) return;
    pressed.current = null;
    const active = document.activeElement;
    if (active instanceof HTMLButtonElement && box.contains(active) && !active.disabled) return;
    const target = box.querySelector<HTMLElement>(`[data-slot="${slot}"]`) ?? box.querySelector<HTMLElement>('[data-slot="primary"]');
    target?.focus();
  }, [busy, status]);
  /** Runs a punch from a button; the focus follows only when that button had it. */
  const press = (slot: Slot, punch: () => void) => {
    const active = document.activeElement;
    pressed.current = active instanceof HTMLElement && active.dataset.slot === slot ? slot : null;
    punch();
  };
  return { row, press };
}

export function ClockScreen() {
  const state = useAppState();
  const now = useNow(1000);
  const card = clockCard(state, now);
  const project = chosenProjectId(state);
  const notices = clockNotices({
    online: state.online,
    queued: state.queue.length,
    unreadable: unreadableQueued(),
    unreadableUncounted: unreadableQueueUncounted(),
    skewWarning: clockSkewWarning(),
    rejectedToday: rejectedToday(now).length,
    error: state.error,
    keyUnreadable: state.keyUnreadable,
    keyLocked: state.keyLocked,
  });

  const { row, press } = usePunchFocus(state.busy, card.status);

  const chooseProject = (value: string) => {
    // The choice holds in the state; the shell writes a failed write again by itself.
    updateSettings({ lastProjectId: value === "" ? null : value }).catch((failure: unknown) =>
      console.warn("Projektwahl nicht gespeichert", failure),
    );
  };

  return (
    <section className="flex h-full flex-col overflow-y-auto px-5 py-4">
      <div className="card flex shrink-0 flex-col gap-5 px-5 pt-[22px] pb-5">
        <div className="tnum flex flex-wrap items-baseline justify-between gap-x-3 gap-y-1 text-small text-ink3">
          <span>Gearbeitet heute</span>
          <span>
            <KeepTogether text={card.statusLine} />
          </span>
        </div>

        <div className="flex min-w-0 flex-wrap items-baseline text-ink tabular-nums">
          <span
            className="text-clock min-w-0 [overflow-wrap:anywhere]"
            style={card.workedScale < 1 ? { fontSize: `calc(var(--text-clock) * ${card.workedScale})` } : undefined}
          >
            {card.workedText}
          </span>
          <span className="text-[26px] leading-none font-medium text-ink4">:{card.secondsText}</span>
          <span className="pl-1 text-[17px] leading-none font-medium text-ink3">h</span>
        </div>

        {card.projectName !== null && (
          <div className="-mt-2 truncate text-small text-ink3">
            <ServerText text={card.projectName} />
          </div>
        )}

        <div>
          <div className="relative">
            <div className="h-2 overflow-hidden rounded-chip bg-active">
              <div
                className="h-full rounded-chip bg-ink transition-[width] duration-700"
                style={{ width: `${card.progress}%` }}
              />
            </div>
            <div aria-hidden="true" className="absolute -top-[5px] -bottom-[5px] right-0 w-0.5 bg-btnline" />
          </div>
          <div className="tnum mt-2 flex flex-wrap justify-between gap-x-3 text-[12px] text-ink3">
            <span>
              <KeepTogether text={card.totalsText} />
            </span>
            <span>
              <KeepTogether text={card.outlookText} />
            </span>
          </div>
        </div>

        <div className="flex flex-col gap-2.5">
          {card.status === "out" && (
            <label className="flex flex-col gap-1.5">
              <span className="text-small text-ink3">Projekt</span>
              <Select
                aria-label="Projekt"
                value={project ?? ""}
                onChange={(event) => chooseProject(event.target.value)}
                options={[
                  { value: "", label: "Kein Projekt" },
                  ...state.projects.map((p) => ({ value: p.id, label: projectLabel(p) })),
                ]}
                className="h-11 rounded-field border border-line bg-inset pl-3 text-body text-ink outline-none focus:border-btnline"
              />
            </label>
          )}
          {/* Keyed primary buttons: a change of status swaps them instead of fading one colour into the other. */}
          <div ref={row} className="flex gap-2.5">
            {card.status === "in" && (
              <Button size="lg" className="min-w-0 flex-1" data-slot="secondary" disabled={state.busy} onClick={() => press("secondary", () => void submitPunchWithKey("break_start"))}>
                Pause starten
              </Button>
            )}
            {card.status === "break" && (
              <Button size="lg" className="min-w-0 flex-1" data-slot="secondary" disabled={state.busy} onClick={() => press("secondary", () => void submitPunchWithKey("break_end"))}>
                Pause beenden
              </Button>
            )}
            {card.status === "out" ? (
              <Button
                key="clock-in"
                variant="go"
                size="lg"
                icon
                className="min-w-0 flex-1"
                loading={state.busy}
                data-slot="primary"
                onClick={() => press("primary", () => void submitPunchWithKey("clock_in", project))}
              >
                Einstempeln
              </Button>
            ) : (
              <Button
                key="clock-out"
                variant="signal"
                size="lg"
                icon
                className="min-w-0 flex-1"
                loading={state.busy}
                data-slot="primary"
                onClick={() => press("primary", () => void submitPunchWithKey("clock_out"))}
              >
                Ausstempeln
              </Button>
            )}
          </div>
        </div>
      </div>

      <div aria-live="polite" className={notices.length > 0 ? "mt-4 flex flex-col gap-2" : undefined}>
        {notices.map((notice) => (
          <Notice key={notice.key} tone={notice.tone}>
            <NoticeText text={notice.text} />
          </Notice>
        ))}
      </div>
    </section>
  );
}

const refusalPrefix = "Stempelung abgelehnt: ";

/** A notice's text; a refusal's reason, which may be the server's own words, in its own direction. */
function NoticeText({ text }: { text: string }) {
  if (!text.startsWith(refusalPrefix)) return <ServerText text={text} />;
  return (
    <>
      {refusalPrefix}
      <ServerText text={text.slice(refusalPrefix.length)} />
    </>
  );
}
