import type { DaySession, Policy } from "../../../core/server/records";
import { useAppState } from "../../../core/app-state/app-state";
import { Button, ServerText, type ButtonSize } from "../../ui";
import { IsolatedParts } from "../../ui/IsolatedParts";
import { formatHours } from "../../format";
import { Chip } from "./Chip";
import { sessionChips, sessionDetails } from "./day-figures";
import { formatSessionTime } from "../session-format";
import { sessionNetMinutes } from "../today-figures";

export interface SessionRowProps {
  session: DaySession;
  tz: string;
  now: Date;
  policy: Policy | null;
  size: ButtonSize;
  onEdit: () => void;
  onDelete: () => void;
}

export function SessionRow({ session, tz, now, policy, size, onEdit, onDelete }: SessionRowProps) {
  const { projects, workLocations } = useAppState();
  const minutes = sessionNetMinutes(session, now);
  const details = sessionDetails(session, projects, workLocations);
  const chips = sessionChips(session);
  const end = session.endAt === null ? "\u2026" : formatSessionTime(session.endAt, tz);
  return (
    <li className="flex flex-col gap-1.5 border-b border-hairline py-3 last:border-b-0">
      <div className="flex items-baseline justify-between gap-3">
        <span className="whitespace-nowrap tabular-nums text-[17px] text-ink">
          {formatSessionTime(session.startAt, tz)}–{end}
        </span>
        <span className="whitespace-nowrap tabular-nums text-[15px] text-ink2">{formatHours(minutes)}</span>
      </div>
      {details.length > 0 && (
        <div className="text-small text-ink3 [overflow-wrap:anywhere]">
          <IsolatedParts parts={details} />
        </div>
      )}
      {session.note && (
        <div className="cursor-text select-text text-small text-ink2 [overflow-wrap:anywhere]">
          <ServerText text={session.note} />
        </div>
      )}
      {chips.length > 0 && (
        <div className="flex flex-wrap gap-1.5">
          {chips.map((chip) => (
            <Chip key={chip.text} tone={chip.tone}>
              {chip.text}
            </Chip>
          ))}
        </div>
      )}
      {policy && policy.allowed !== "none" && (
        <div className="mt-1 flex gap-2">
          <Button variant="neutral" size={size} onClick={onEdit}>
            Bearbeiten
          </Button>
          <Button variant="ghost" size={size} className="text-red! enabled:hover:text-red!" onClick={onDelete}>
            Löschen
          </Button>
        </div>
      )}
      {policy && policy.allowed === "none" && policy.reason !== "future" && (
        <div className="text-[12px] text-ink3">
          <ServerText text={policy.message} />
        </div>
      )}
    </li>
  );
}
