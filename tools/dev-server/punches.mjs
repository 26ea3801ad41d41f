// Accepting punches: idempotency by clientId, the server's own rule check, applying to sessions.
import { randomUUID } from "node:crypto";
import { foreignClientId, timeZone } from "./seed.mjs";
import { isoInstant, localDate } from "./zone.mjs";

/** A punch more than this far ahead of the server's clock is refused as clock_skew. */
export const maxFutureMs = 10 * 60_000;
/** Device clocks further off than this get their punches moved by the measured offset. */
export const correctionThresholdSeconds = 300;

function ruleVerdict(company, type, atMs) {
  const last = company.lastAppliedPunch();
  if (last && atMs < Date.parse(last.at)) return "out_of_order";
  const day = localDate(atMs, timeZone);
  const state = company.clockState();
  const open = company.openSession();
  switch (type) {
    case "clock_in":
      if (state === "in") return open.date < day ? null : "already_in";
      if (state === "break") {
        const began = localDate(company.openBreak(open).startAt, timeZone);
        return began >= day ? "already_in" : null;
      }
      return null;
    case "clock_out":
      if (state === "in") return atMs <= open.startAt ? "out_of_order" : null;
      return state === "break" ? null : "not_in";
    case "break_start":
      if (state === "in") return atMs <= open.startAt ? "out_of_order" : null;
      return state === "break" ? "already_on_break" : "not_in";
    case "break_end":
      return state === "break" ? null : "not_on_break";
    default:
      return "invalid_type";
  }
}

function applyToSessions(company, punch, atMs) {
  const open = company.openSession();
  switch (punch.type) {
    case "clock_in":
      if (open) open.state = "incomplete"; // left running on an earlier day
      company.sessions.push({
        id: randomUUID(),
        date: localDate(atMs, timeZone),
        startAt: atMs,
        endAt: null,
        breaks: [],
        manualBreakMinutes: null,
        projectId: punch.projectId ?? null,
        workLocationId: punch.workLocationId ?? null,
        source: "punch",
        note: punch.note ?? null,
        changed: false,
        state: "open",
      });
      return;
    case "break_start":
      open.breaks.push({ startAt: atMs, endAt: null });
      return;
    case "break_end":
      company.openBreak(open).endAt = atMs;
      return;
    case "clock_out": {
      const running = company.openBreak(open);
      if (running) running.endAt = atMs;
      open.endAt = atMs;
      open.state = "closed";
      return;
    }
  }
}

/** Measures the device's clock from the request's clientNow (positive: the device runs behind). */
export function measureClock(company, clientNow) {
  const client = Date.parse(clientNow);
  if (Number.isFinite(client)) company.clockOffsetSeconds = Math.round((company.nowMs() - client) / 1000);
}

/** The server's verdict on one punch (a `PunchResult`); accepted punches change the sessions. */
export function acceptPunch(company, punch) {
  if (punch.clientId.toLowerCase() === foreignClientId) {
    return { clientId: punch.clientId, punchId: null, applied: false, duplicate: false, rejectReason: "client_id_conflict", correctedAt: null };
  }
  const known = company.punches.find((p) => p.clientId.toLowerCase() === punch.clientId.toLowerCase());
  if (known) {
    return { clientId: punch.clientId, punchId: known.punchId, applied: known.applied, duplicate: true, rejectReason: known.rejectReason, correctedAt: known.correctedAt };
  }

  let atMs = Date.parse(punch.at);
  let correctedAt = null;
  const offset = company.clockOffsetSeconds;
  if (offset !== null && Math.abs(offset) > correctionThresholdSeconds) {
    atMs += offset * 1000;
    correctedAt = isoInstant(atMs);
  }

  let rejectReason = null;
  let punchId = randomUUID();
  if (atMs > company.nowMs() + maxFutureMs) {
    rejectReason = "clock_skew";
    punchId = null;
  } else if (company.lock(localDate(atMs, timeZone))) {
    rejectReason = "month_locked"; // kept on record, not applied
  } else {
    rejectReason = ruleVerdict(company, punch.type, atMs);
  }
  const applied = rejectReason === null;
  company.punches.push({
    clientId: punch.clientId,
    punchId,
    type: punch.type,
    at: correctedAt ?? punch.at,
    applied,
    rejectReason,
    correctedAt,
  });
  if (applied) applyToSessions(company, punch, atMs);
  return { clientId: punch.clientId, punchId, applied, duplicate: false, rejectReason, correctedAt };
}
