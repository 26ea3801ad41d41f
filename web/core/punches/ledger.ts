// A punch's owner. The ledger holds what a punch is and shows: the punches that wait for the
// server's verdict (the queue), the last server status it took (with its serverTime, the
// request order it was asked in and the connection identity it was asked under) and the
// refused punches. The clock shown is computed from the first two, never kept apart from them;
// every server answer enters through `take`, and a punch is shown only once the store file
// holds it. Nothing else writes the state's `clock`, `queue` or `rejected`.
import type { Connection } from "../server/api";
import { errorMessage } from "../server/error-message";
import type { Punch, PunchResult, Status } from "../server/records";
import { showNotification } from "../desktop/system-services";
import { initialSnapshot, punchLabels, snapshotFromStatus, validatePunch, type ClockSnapshot } from "../clock/snapshot";
import { getConnection, getState, orgTimeZone, updateState } from "../app-state/app-state";
import { pushTrayState, pushTrayStateAfterWrite } from "../app-state/tray";
import { appendStoredDurably, saveStored, saveStoredDurably, saveStoredKeys } from "../storage/load-save";
import { forgetUnreadable, putBackUnreadable, unreadableOf, type UnreadablePart } from "../storage/stored-unread";
import type { RejectedPunch } from "../storage/stored-state";
import { verdictOfFailure, verdictOfResult, type NoVerdict, type Verdict } from "./verdict";

export const syncBatchSize = 200;
export const rejectedLimit = 50;
/** A server text longer than this is kept with its start only (the refused punches live in the file). */
export const rejectedReasonLimit = 1_000;
export const saveFailedPrefix = "Speichern fehlgeschlagen: ";
/** What the window says of punches whose post or upload got a reply that is no verdict. */
export function punchesWaitText(count: number): string {
  return count === 1 ? "Die Buchung wartet und wird erneut gesendet." : "Die Buchungen warten und werden erneut gesendet.";
}

function ignore(): void {}

function nowIso(): string {
  return new Date().toISOString();
}

export function compareByAt(a: Punch, b: Punch): number {
  return a.at < b.at ? -1 : a.at > b.at ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Connection identity and the order of requests

/**
 * A request's ticket: the connection it goes to, the identity of the stored connection it was
 * asked under, and its place in the order of requests and answers.
 */
export interface Ticket {
  readonly connection: Connection;
  readonly identity: number;
  readonly sent: number;
}

// One counter orders every request sent and every status taken.
let order = 0;

/** A place in the order of requests, for a request made before its connection was stored. */
export function nextOrder(): number {
  return ++order;
}

/** A ticket for a request made now, or null without a connection to make it with. */
export function ask(): Ticket | null {
  const connection = getConnection();
  if (connection === null) return null;
  return { connection, identity: getState().connectionId, sent: ++order };
}

/** The one identity check: whether an answer to `ticket` belongs to the connection stored now. */
export function isCurrent(ticket: Pick<Ticket, "identity">): boolean {
  return ticket.identity === getState().connectionId;
}

let identities = 1;

/** A fresh identity for a connection being stored; the state's `connectionId` takes it. */
export function newConnectionIdentity(): number {
  identities = Math.max(identities, getState().connectionId) + 1;
  return identities;
}

// ---------------------------------------------------------------------------------------------
// What the ledger holds

interface Base {
  /** The status's snapshot (device timeline), the stored clock at boot, or none. */
  readonly snapshot: ClockSnapshot | null;
  /** The status's serverTime in ms; null for the stored clock. */
  readonly serverTime: number | null;
  /** The request order of the request it answered; -1 for the stored clock (any status is newer). */
  readonly sent: number;
  /** When it was taken, in the same order. */
  readonly arrived: number;
}

const noBase: Base = { snapshot: null, serverTime: null, sent: -1, arrived: -1 };

let base: Base = noBase;
let queue: Punch[] = [];
let rejected: RejectedPunch[] = [];
// Added punches whose write has not finished: in the queue, not yet shown. By clientId, with
// the number of the write that holds them.
const unwritten = new Map<string, number>();
let writes = 0;
// Bumped whenever the replay of the queue cannot go on from the last one: a new base, a punch
// taken out, a punch put before others.
let version = 0;

/** Every punch that waits for the server's verdict, shown or not yet written, oldest first. */
export function waitingPunches(): readonly Punch[] {
  return queue;
}

export function waitingCount(): number {
  return queue.length;
}

function waitingPunch(clientId: string): Punch | undefined {
  return queue.find((p) => p.clientId === clientId);
}

function shownPunches(): Punch[] {
  return unwritten.size === 0 ? queue : queue.filter((p) => !unwritten.has(p.clientId));
}

// ---------------------------------------------------------------------------------------------
// The computed clock

// The first punch whose at is not before `since`: every punch before it is out of order on
// the base, which the rules refuse before anything else.
function firstNotBefore(punches: readonly Punch[], since: string | null): number {
  if (since === null) return 0;
  const limit = Date.parse(since);
  if (!Number.isFinite(limit)) return 0;
  let low = 0;
  let high = punches.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    const at = Date.parse(punches[mid].at);
    if (Number.isFinite(at) && at < limit) low = mid + 1;
    else high = mid;
  }
  return low;
}

interface Replay {
  readonly version: number;
  readonly punches: readonly Punch[];
  readonly clock: ClockSnapshot | null;
  /** The day whose summary the base holds: the server's figures for it stand. */
  readonly summary: ClockSnapshot["today"] | null;
  readonly zone: string;
}

/**
 * One punch laid on the clock by the local rules; one they refuse is passed over. The server's
 * day summary stands for its day: a punch of an earlier day never puts that day's figures in
 * its place, and a punch that comes back to the server's day counts on top of its figures.
 */
function step(clock: ClockSnapshot, punch: Punch, summary: ClockSnapshot["today"] | null, zone: string): ClockSnapshot {
  const verdict = validatePunch(clock, punch, zone);
  if (verdict.reject !== null) return clock;
  const next = verdict.next;
  if (summary === null || next.today.date === clock.today.date) return next;
  if (next.today.date === summary.date) {
    // Back on the server's day from an earlier one: what this punch counted goes on its figures.
    const workedMinutes = summary.workedMinutes + next.today.workedMinutes;
    return {
      ...next,
      today: {
        ...summary,
        workedMinutes,
        breakMinutes: summary.breakMinutes + next.today.breakMinutes,
        balanceMinutes: workedMinutes - summary.targetMinutes,
      },
    };
  }
  return next;
}

function finish(clock: ClockSnapshot, summary: ClockSnapshot["today"] | null): ClockSnapshot {
  // Punches of an earlier day only: the server's day stands as it came.
  return summary !== null && clock.today.date < summary.date ? { ...clock, today: summary } : clock;
}

function replayAll(punches: readonly Punch[]): Replay {
  const zone = orgTimeZone();
  const start = base.snapshot;
  if (start === null && punches.length === 0) return { version, punches, clock: null, summary: null, zone };
  const from = start ?? initialSnapshot(zone, new Date());
  const summary = start === null ? null : start.today;
  let clock = from;
  for (let i = firstNotBefore(punches, from.since); i < punches.length; i++) clock = step(clock, punches[i], summary, zone);
  return { version, punches, clock: finish(clock, summary), summary, zone };
}

function goesOn(last: Replay | null, punches: readonly Punch[], zone: string): last is Replay {
  if (last === null || last.version !== version || last.zone !== zone || last.clock === null) return false;
  const n = last.punches.length;
  return punches.length >= n && (n === 0 || punches[n - 1] === last.punches[n - 1]);
}

// Goes on from the last replay whose punches the new list only adds to at its end; else
// replays anew.
function replayOn(punches: readonly Punch[]): Replay {
  const zone = orgTimeZone();
  const candidates = [fullReplay, shownReplay].filter((r) => goesOn(r, punches, zone)) as Replay[];
  const last = candidates.sort((a, b) => b.punches.length - a.punches.length)[0];
  if (last === undefined) return replayAll(punches);
  const n = last.punches.length;
  if (punches.length === n) return last;
  // `finish` is idempotent on the clock it left, and a later punch starts from it.
  let clock = last.clock as ClockSnapshot;
  for (let i = n; i < punches.length; i++) clock = step(clock, punches[i], last.summary, zone);
  return { version, punches, clock: finish(clock, last.summary), summary: last.summary, zone };
}

let shownReplay: Replay | null = null;
let fullReplay: Replay | null = null;

/** The clock the window and the status icon show: the status with the shown punches replayed. */
function shownClock(): ClockSnapshot | null {
  shownReplay = replayOn(shownPunches());
  return shownReplay.clock;
}

/** The clock with every waiting punch, those not yet written included: what a new punch is tested on. */
export function currentClock(): ClockSnapshot | null {
  fullReplay = replayOn(queue);
  return fullReplay.clock;
}

// ---------------------------------------------------------------------------------------------
// Showing and writing

let lastWrittenClock: ClockSnapshot | null | undefined;

/** Puts what the ledger holds into the state: the clock computed anew, the shown queue, the refusals. */
function publish(quiet = false): void {
  const clock = shownClock();
  const state = getState();
  const shown = shownPunches();
  const patch: { clock?: ClockSnapshot | null; queue?: Punch[]; rejected?: RejectedPunch[] } = {};
  if (!sameClock(state.clock, clock)) patch.clock = clock;
  if (!samePunches(state.queue, shown)) patch.queue = shown;
  if (state.rejected !== rejected) patch.rejected = rejected;
  if (Object.keys(patch).length === 0) return;
  updateState(patch);
  if (patch.clock !== undefined && !quiet) {
    // Not awaited: the file's clock only spares the next start a replay; boot computes it anyway.
    if (unwritten.size === 0 && clock !== lastWrittenClock) {
      lastWrittenClock = clock;
      saveStored("clock", clock).catch(ignore);
    }
    void pushTrayState();
  }
}

function sameClock(a: ClockSnapshot | null, b: ClockSnapshot | null): boolean {
  if (a === b) return true;
  if (a === null || b === null) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

function samePunches(a: readonly Punch[], b: readonly Punch[]): boolean {
  return a.length === b.length && a.every((p, i) => p === b[i]);
}

/** The file holds everything again: a notice of a failed write is out of date. */
export function clearSaveFailure(): void {
  if (getState().error?.startsWith(saveFailedPrefix)) updateState({ error: null });
}

function saveFailed(failure: unknown): void {
  updateState({ error: `${saveFailedPrefix}${errorMessage(failure)}` });
}

// Each change of the queue is written in the order of the changes, the clock computed with it
// beside it, and the disk write asked for at once; the answer comes once the file holds both.
// A punch added at the end goes to the store alone (the list does not cross the bridge again).
async function writeQueue(appended?: Punch): Promise<unknown> {
  const value = [...queue];
  const clock = currentClock();
  lastWrittenClock = clock;
  try {
    // The status icon turns in the shell as soon as that write ends; the window on its answer.
    if (appended !== undefined) await appendStoredDurably("queue", appended, value, { clock }, () => void pushTrayStateAfterWrite(clock));
    else await saveStoredDurably({ queue: value, clock });
    clearSaveFailure();
    return undefined;
  } catch (failure) {
    return failure ?? new Error("unbekannter Fehler");
  }
}

function remove(clientIds: Iterable<string>): boolean {
  const gone = new Set(clientIds);
  if (gone.size === 0) return false;
  const kept = queue.filter((p) => !gone.has(p.clientId));
  if (kept.length === queue.length) return false;
  queue = kept;
  for (const id of gone) unwritten.delete(id);
  version++;
  return true;
}

// ---------------------------------------------------------------------------------------------
// A new punch

export type Added = { readonly added: true; readonly writeFailure: unknown } | { readonly added: false };

/**
 * Puts a punch made on the device into the queue and writes it; resolves once the store file
 * holds it, and only then do the window and the status icon show it. A punch made under a
 * connection that is no longer the stored one is not added. A failed write still shows it (it
 * is still sent: the server is its other safe place) and tells it with "Speichern
 * fehlgeschlagen: "; the shell writes it with its next write.
 */
export async function addPunch(punch: Punch, ticket: Pick<Ticket, "identity"> = { identity: getState().connectionId }): Promise<Added> {
  if (!isCurrent(ticket)) return { added: false };
  const last = queue.at(-1);
  const atEnd = last === undefined || compareByAt(punch, last) >= 0;
  if (atEnd) {
    queue = [...queue, punch];
  } else {
    // Before a waiting punch (the device clock went back): the replay starts anew.
    const at = queue.findIndex((p) => compareByAt(p, punch) > 0);
    queue = [...queue.slice(0, at), punch, ...queue.slice(at)];
    version++;
  }
  const write = ++writes;
  unwritten.set(punch.clientId, write);
  const failure = await writeQueue(atEnd ? punch : undefined);
  // This write carried every punch added before it.
  for (const [id, n] of unwritten) if (n <= write) unwritten.delete(id);
  if (failure !== undefined) saveFailed(failure);
  publish();
  return { added: true, writeFailure: failure };
}

// ---------------------------------------------------------------------------------------------
// The one way in for a server answer

/** A server answer or failure, as a request of the punch path got it. */
export type Reply =
  | { readonly status: Status }
  | { readonly punches: readonly Punch[]; readonly results: readonly PunchResult[]; readonly status: Status }
  | { readonly punches: readonly Punch[]; readonly failure: unknown };

/**
 * Where the answer came from, which only decides the words for the user: "check" the status
 * read before a punch (no error line: the punch goes on offline), "post" a punch's own post,
 * "upload" a batch of the queue, "status" a plain status read.
 */
export type Asked = "check" | "post" | "upload" | "status";

export interface Outcome {
  /** The answer belongs to the connection stored now. */
  readonly current: boolean;
  /** No verdict, and why (for a failure). */
  readonly noVerdict: NoVerdict | null;
  /** A batch of several punches refused as a whole: the uploader sends its first punch alone. */
  readonly narrow: boolean;
  /** A punch refused by an error record, which brings no status: a status read can follow. */
  readonly refusedWithoutStatus: boolean;
}

function isNewer(ticket: Ticket, serverTime: number | null): boolean {
  if (base.sent < 0) return true;
  // Asked after the held status had arrived: the server answered it later.
  if (ticket.sent > base.arrived) return true;
  if (serverTime !== null && base.serverTime !== null) return serverTime >= base.serverTime;
  return ticket.sent >= base.sent;
}

function takeStatus(ticket: Ticket, status: Status, arrived: number): void {
  const ms = Date.parse(status.serverTime);
  const serverTime = Number.isFinite(ms) ? ms : null;
  const patch: Partial<ReturnType<typeof getState>> = {
    employee: status.employee,
    organization: status.organization,
    online: true,
  };
  if (isNewer(ticket, serverTime)) {
    // Only a status not older than the one held moves the clock; an older one still brings
    // the employee and the organisation.
    base = { snapshot: snapshotFromStatus(status), serverTime, sent: ticket.sent, arrived };
    version++;
    patch.clockOffsetSeconds = status.clockOffsetSeconds;
  }
  updateState(patch);
  saveStoredKeys({ employee: status.employee, organization: status.organization }).catch(ignore);
}

function recordRefusal(clientId: string, punch: Punch | undefined, verdict: Extract<Verdict, { kind: "refused" }>): void {
  const type = punch?.type ?? "clock_in";
  const reason = verdict.reason.length > rejectedReasonLimit ? `${verdict.reason.slice(0, rejectedReasonLimit)}\u2026` : verdict.reason;
  const entry: RejectedPunch = { clientId, type, at: punch?.at ?? nowIso(), reason };
  rejected = [...rejected.filter((r) => r.clientId !== clientId), entry].slice(-rejectedLimit);
  saveStored("rejected", rejected).catch(ignore);
  updateState({ error: `Stempelung abgelehnt: ${verdict.text}` });
  void showNotification("Stempelung abgelehnt", `${punchLabels[type]}: ${verdict.text}`);
}

/** The server refused the key: no further calls until a new connection or a disconnect. */
export function accessRejected(): void {
  updateState({ connected: false, error: null });
  void pushTrayState();
}

// The words and flags for an answer that is no verdict, under the connection stored now.
function noVerdictEffect(why: NoVerdict, failure: unknown, asked: Asked, punches: number): void {
  switch (why) {
    case "offline":
      updateState({ online: false });
      return;
    case "access":
      accessRejected();
      return;
    case "later":
      // A post waits without a word (the clock screen shows the punch waiting).
      if (asked === "upload" || asked === "status") updateState({ error: errorMessage(failure) });
      return;
    default:
      if (asked === "check") return;
      updateState({ error: punches > 0 ? `${errorMessage(failure)} ${punchesWaitText(punches)}` : errorMessage(failure) });
  }
}

/**
 * Takes any server answer or failure of the punch path, and decides once:
 * - a verdict on a punch (taken, duplicate, refused) is taken while the punch still waits in
 *   the queue, whichever connection asked (the queue only ever carries over to the same server
 *   and employee): it leaves the queue, a refusal is recorded, shown and notified;
 * - no verdict: the punch waits;
 * - a status is taken only under the identity it was asked with, and moves the clock only when
 *   it is not older than the one held (serverTime where both are known, else the request order);
 * - the words and flags for the user (offline, refused access, an error line) only for the
 *   connection stored now.
 * Resolves once the queue's change is written; a failed write is told, the answer still taken.
 */
export async function take(ticket: Ticket, reply: Reply, asked: Asked): Promise<Outcome> {
  const arrived = ++order;
  const current = isCurrent(ticket);
  let noVerdict: NoVerdict | null = null;
  let narrow = false;
  let refusedWithoutStatus = false;
  const decided: string[] = [];

  if ("results" in reply) {
    const waiting = new Map(queue.map((p) => [p.clientId, p]));
    for (const result of reply.results) {
      const punch = waiting.get(result.clientId);
      if (punch === undefined) continue;
      const verdict = verdictOfResult(result);
      decided.push(result.clientId);
      if (verdict.kind === "refused") recordRefusal(result.clientId, punch, verdict);
    }
  } else if ("failure" in reply) {
    const verdict = verdictOfFailure(reply.failure);
    if (reply.punches.length === 0) {
      // About no punch (a status read): a refusal record is an error line like any other.
      noVerdict = verdict.kind === "none" ? verdict.why : null;
      if (current) noVerdictEffect(verdict.kind === "none" ? verdict.why : "not-a-record", reply.failure, asked, 0);
    } else if (verdict.kind === "none") {
      noVerdict = verdict.why;
      if (current) noVerdictEffect(verdict.why, reply.failure, asked, reply.punches.length);
    } else if (verdict.kind === "refused" && reply.punches.length > 1) {
      // One record for a whole batch: which punch it means is not said. Each goes alone.
      narrow = true;
    } else if (verdict.kind === "refused") {
      for (const punch of reply.punches) {
        if (waitingPunch(punch.clientId) === undefined) continue;
        decided.push(punch.clientId);
        recordRefusal(punch.clientId, punch, verdict);
        refusedWithoutStatus = true;
      }
    }
  }

  if ("status" in reply && current) takeStatus(ticket, reply.status, arrived);
  const changed = remove(decided);
  publish();
  if (changed) {
    const failure = await writeQueue();
    if (failure !== undefined) saveFailed(failure);
  }
  return { current, noVerdict, narrow, refusedWithoutStatus };
}

/**
 * A status that came with another answer of the server (a session's outcome) and no ticket of
 * its own: taken as asked now under the connection stored now, so that serverTime orders it.
 */
export function takeStatusNow(status: Status): void {
  const ticket = ask();
  if (ticket === null) return;
  void take(ticket, { status }, "status");
}

/** The oldest shown punches but `except`, at most `size`, without changing the queue. */
export function nextSyncBatch(except: string | null = null, size = syncBatchSize): Punch[] {
  const out: Punch[] = [];
  for (const p of shownPunches()) {
    if (p.clientId === except) continue;
    out.push(p);
    if (out.length >= size) break;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Loading, connecting and disconnecting

export interface StoredLedger {
  queue: readonly Punch[];
  clock: ClockSnapshot | null;
  rejected: readonly RejectedPunch[];
}

/**
 * Takes what the file holds at boot. The file's clock is the base, and every waiting punch is
 * replayed on it as on any status: a file whose clock is older than its queue (the process
 * ended before the clock was written) shows the queue's punches all the same.
 */
export function loadLedger(stored: StoredLedger): void {
  queue = [...stored.queue].sort(compareByAt);
  rejected = [...stored.rejected];
  unwritten.clear();
  base = { ...noBase, snapshot: stored.clock };
  version++;
  lastWrittenClock = stored.clock;
  publish(true);
}

/** What `restoreLedger` puts back when emptying the ledger could not be carried through. */
export interface LedgerSnapshot {
  readonly queue: readonly Punch[];
  readonly unreadable: UnreadablePart;
  readonly base: Base;
  readonly rejected: readonly RejectedPunch[];
}

function snapshotLedger(): LedgerSnapshot {
  return { queue, unreadable: unreadableOf("queue"), base, rejected };
}

/**
 * Empties the queue, on disk first (the queued punches this version could not read and a
 * queue given twice in the file go with it); when that write fails nothing changes and the
 * failure is passed on. Gives what `restoreLedger` needs to put it back.
 */
export async function emptyQueue(): Promise<LedgerSnapshot> {
  const before = snapshotLedger();
  forgetUnreadable("queue");
  try {
    await saveStoredDurably({ queue: [] }, { dropEarlier: ["queue"] });
  } catch (failure) {
    // What the store holds goes back to the queue as it was, for its next write.
    putBackUnreadable("queue", before.unreadable);
    await saveStored("queue", before.queue as Punch[]).catch(ignore);
    throw failure;
  }
  queue = [];
  unwritten.clear();
  version++;
  publish();
  return before;
}

/** Puts an emptied queue back beside any punch added since (a connection that could not be kept). */
export async function restoreLedger(snapshot: LedgerSnapshot): Promise<void> {
  putBackUnreadable("queue", snapshot.unreadable);
  const known = new Set(queue.map((p) => p.clientId));
  queue = [...queue, ...snapshot.queue.filter((p) => !known.has(p.clientId))].sort(compareByAt);
  base = snapshot.base;
  rejected = [...snapshot.rejected];
  version++;
  publish();
  const failure = await writeQueue();
  if (failure !== undefined) throw failure;
}

/**
 * A connection is stored. To the same server and employee the queue, the clock and the
 * refusals carry over, but no status held is older than the new connection's first; to
 * another place nothing does (the queue is emptied beforehand with `emptyQueue`).
 */
export function connectionStored(samePlace: boolean): void {
  base = samePlace ? { ...base, sent: -1, serverTime: null, arrived: -1 } : noBase;
  rejected = [];
  forgetUnreadable("rejected");
  version++;
  saveStored("rejected", rejected).catch(ignore);
  publish();
}

/** The connection ends: nothing of it is shown or kept any more. The queue is emptied beforehand. */
export async function connectionEnded(): Promise<void> {
  base = noBase;
  rejected = [];
  forgetUnreadable("rejected");
  version++;
  publish();
  lastWrittenClock = null;
  await saveStoredKeys({ clock: null, rejected: [] });
}

/** Test hook: the server's verdict "taken" on these punches, without a status. */
export async function takenForTests(clientIds: readonly string[]): Promise<void> {
  if (!remove(clientIds)) return;
  publish();
  const failure = await writeQueue();
  if (failure !== undefined) throw failure;
}

/** Test hook: a refusal recorded as the server's verdict on a punch gives it. */
export function refusedForTests(entry: RejectedPunch): void {
  const punch: Punch = { clientId: entry.clientId, type: entry.type, at: entry.at, projectId: null };
  recordRefusal(entry.clientId, punch, { kind: "refused", reason: entry.reason, text: entry.reason });
  publish();
}

export function resetLedgerForTests(): void {
  base = noBase;
  queue = [];
  rejected = [];
  unwritten.clear();
  writes = 0;
  version++;
  order = 0;
  identities = 1;
  shownReplay = null;
  fullReplay = null;
  lastWrittenClock = undefined;
}
