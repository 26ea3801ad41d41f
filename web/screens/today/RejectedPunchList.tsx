import type { Day, DayPunch } from "../../core/server/records";
import type { RejectedPunch } from "../../core/storage/stored-state";
import { punchLabels, rejectText } from "../../core/clock/snapshot";
import { formatTimeInZone } from "../format";
import { ServerText } from "../ui/ServerText";
import { keyed } from "../ui/unique-keys";

export interface RejectedPunchListProps {
  day: Day | null;
  tz: string;
  local?: readonly RejectedPunch[];
  hint?: () => void;
}

function sameInstant(a: string, b: string): boolean {
  if (a === b) return true;
  const x = Date.parse(a);
  return !Number.isNaN(x) && x === Date.parse(b);
}

/** The server's refusals of the day that the device has not listed already. */
export function serverRejections(day: Day | null, local: readonly RejectedPunch[]): DayPunch[] {
  if (!day) return [];
  return day.punches.filter(
    (p) => !p.applied && !!p.rejectReason && !local.some((r) => sameInstant(r.at, p.at)),
  );
}

function labelOf(type: string): string {
  return Object.prototype.hasOwnProperty.call(punchLabels, type)
    ? punchLabels[type as keyof typeof punchLabels]
    : type;
}

export function RejectedPunchList({ day, tz, local = [], hint }: RejectedPunchListProps) {
  const server = serverRejections(day, local);
  if (local.length === 0 && server.length === 0) return null;
  const rows = [
    ...local.map((r) => ({ key: `local-${r.clientId}`, at: r.at, type: r.type as string, reason: r.reason as string | null })),
    ...server.map((p) => ({ key: `server-${p.id}`, at: p.at, type: p.type, reason: p.rejectReason })),
  ];
  return (
    <section>
      <h2 className="label-caps mb-2">Abgelehnte Stempelungen</h2>
      <ul className="tnum text-table">
        {keyed(rows, (row) => row.key).map(({ key, item: row }) => (
          <li key={key} className="border-b border-hairline py-2 [overflow-wrap:anywhere]">
            <span className="text-red">{formatTimeInZone(row.at, tz)}</span>{" "}
            <span className="text-ink2">{labelOf(row.type)}:</span> <ServerText text={rejectText(row.reason)} />
          </li>
        ))}
      </ul>
      {hint && (
        <button
          type="button"
          onClick={hint}
          className="mt-2 text-small text-link underline-offset-3 hover:underline"
        >
          Fehlende Zeit in der Tagesansicht nachtragen
        </button>
      )}
    </section>
  );
}
