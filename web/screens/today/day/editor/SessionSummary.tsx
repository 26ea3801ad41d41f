import type { DaySession } from "../../../../core/server/records";
import { useAppState } from "../../../../core/app-state/app-state";
import { formatHours } from "../../../format";
import { IsolatedParts } from "../../../ui/IsolatedParts";
import { KeepTogether } from "../../../ui/KeepTogether";
import { formatSessionTime } from "../../session-format";

const minuteMs = 60_000;

export function SessionSummary({ session, tz }: { session: DaySession; tz: string }) {
  const { projects } = useAppState();
  let line = `${formatSessionTime(session.startAt, tz)}–`;
  if (session.endAt === null) {
    line += "läuft";
  } else {
    const net = Math.max(
      0,
      Math.round((Date.parse(session.endAt) - Date.parse(session.startAt)) / minuteMs) - session.breakMinutes,
    );
    line += `${formatSessionTime(session.endAt, tz)} \u00b7 ${formatHours(net)}`;
  }
  const project = session.projectId ? projects.find((p) => p.id === session.projectId) : undefined;
  const second = [project?.name, session.note || undefined].filter((part): part is string => !!part);
  return (
    <div className="rounded-field border border-line bg-inset px-3 py-2.5">
      <div className="tabular-nums text-body text-ink">
        <KeepTogether text={line} />
      </div>
      {second.length > 0 && (
        <div className="truncate text-small text-ink3">
          <IsolatedParts parts={second} />
        </div>
      )}
    </div>
  );
}
