import type { Day, DayPunch } from "../../core/server/records";
import type { RejectedPunch } from "../../core/storage/stored-state";
import { punchLabels, rejectText, rejectTexts } from "../../core/clock/snapshot";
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

const known = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

/** The punch type's label; a type without one is the server's own text. */
function TypeLabel({ type }: { type: string }) {
  return known(punchLabels, type) ? punchLabels[type as keyof typeof punchLabels] : <ServerText text={type} />;
}

/** The reason's text; a reason this version does not know stands as the server wrote it, in its own direction. */
function ReasonText({ reason }: { reason: string | null }) {
  if (reason === null || known(rejectTexts, reason)) return rejectText(reason);
  return (
    <>
      Abgelehnt (<ServerText text={reason} />)
    </>
  );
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
            <span className="text-ink2">
              <TypeLabel type={row.type} />:
            </span>{" "}
            <ReasonText reason={row.reason} />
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
