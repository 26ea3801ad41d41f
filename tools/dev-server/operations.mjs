// The twelve operations under /api/v1. Each handler returns { status, body }.
import { randomUUID } from "node:crypto";
import {
  codePoints,
  entryFieldProblem,
  isDate,
  isPlainObject,
  punchProblem,
  timeMinutes,
} from "./checks.mjs";
import { acceptPunch, measureClock } from "./punches.mjs";
import * as seed from "./seed.mjs";
import { isoInstant, localTime, wallToInstant } from "./zone.mjs";

const zone = seed.timeZone;
export const syncBatchLimit = 200;

export function errorReply(status, code, message, extra = {}) {
  return { status, body: { error: { code, message, ...extra } } };
}

function ok(body) {
  return { status: 200, body };
}

function invalid(message, reason) {
  return errorReply(400, "validation", message, reason ? { reason } : {});
}

function dateArgument(company, query) {
  const date = query.get("date");
  if (date === null || date === "") return { date: company.today() };
  return isDate(date) ? { date } : { problem: invalid("Das Datum ist ungültig.") };
}

function status({ company }) {
  return ok(company.status());
}

function punches({ company, body }) {
  if (!isPlainObject(body)) return invalid("Der Anfragetext fehlt.");
  const problem = punchProblem(body.punch);
  if (problem) return invalid(problem);
  measureClock(company, body.clientNow);
  const result = acceptPunch(company, body.punch);
  return ok({ result, status: company.status() });
}

function sync({ company, body }) {
  if (!isPlainObject(body) || !Array.isArray(body.punches)) return invalid("punches fehlt.");
  if (body.punches.length > syncBatchLimit) return invalid(`Höchstens ${syncBatchLimit} Stempelungen je Anfrage.`);
  for (const punch of body.punches) {
    const problem = punchProblem(punch);
    if (problem) return invalid(problem);
  }
  measureClock(company, body.clientNow);
  const results = body.punches.map((punch) => acceptPunch(company, punch));
  return ok({ results, status: company.status() });
}

function day({ company, query }) {
  const { date, problem } = dateArgument(company, query);
  return problem ?? ok(company.day(date));
}

function week({ company, query }) {
  const { date, problem } = dateArgument(company, query);
  return problem ?? ok(company.week(date));
}

function projects() {
  return ok({ projects: seed.projects.map((p) => ({ ...p })) });
}

function workLocations() {
  return ok({ workLocations: seed.workLocations.map((w) => ({ ...w })) });
}

function knownReferences(body) {
  if (body.projectId && !seed.projects.some((p) => p.id === body.projectId)) return invalid("Unbekanntes Projekt.", "unknown_project");
  if (body.workLocationId && !seed.workLocations.some((w) => w.id === body.workLocationId)) {
    return invalid("Unbekannter Arbeitsort.", "unknown_work_location");
  }
  return null;
}

function rangeLabel(company, session) {
  const end = session.endAt === null ? "offen" : localTime(session.endAt, zone);
  return `${localTime(session.startAt, zone)}–${end}`;
}

/** Overlap of [start, end) with the day's other entries: none, inside one entry, or partial. */
function overlap(company, date, start, end, exceptId = null) {
  for (const session of company.sessionsOn(date)) {
    if (session.id === exceptId || session.state === "incomplete") continue;
    const sEnd = session.endAt ?? company.nowMs();
    if (start < sEnd && end > session.startAt) {
      return start >= session.startAt && end <= sEnd ? { inside: session } : { partial: session };
    }
  }
  return null;
}

function policyRefusal(policy) {
  return invalid(policy.message, policy.reason ?? "not_allowed");
}

function createSession({ company, body }) {
  if (!isPlainObject(body)) return invalid("Der Anfragetext fehlt.");
  if (!isDate(body.date)) return invalid("Das Datum ist ungültig.");
  const startMinute = timeMinutes(body.startTime);
  const endMinute = timeMinutes(body.endTime, true);
  if (startMinute === null) return invalid("Die Startzeit ist ungültig.");
  if (endMinute === null) return invalid("Die Endzeit ist ungültig.");
  if (endMinute <= startMinute) return invalid("Das Ende muss nach dem Beginn liegen.", "end_before_start");
  const problem = entryFieldProblem(body) ?? (body.asBreak !== undefined && typeof body.asBreak !== "boolean" ? "asBreak ist kein Wahrheitswert." : null);
  if (problem) return invalid(problem);
  const refs = knownReferences(body);
  if (refs) return refs;

  const policy = company.policy(body.date);
  if (policy.allowed === "none") return policyRefusal(policy);
  const start = wallToInstant(body.date, startMinute, zone);
  const end = wallToInstant(body.date, endMinute, zone);
  const clash = overlap(company, body.date, start, end);
  if (clash?.partial) {
    return invalid("Der Eintrag überschneidet sich mit einem bestehenden Eintrag.", "overlap");
  }
  if (clash?.inside && body.asBreak !== true) {
    return errorReply(400, "validation", "Der Eintrag liegt innerhalb eines bestehenden Eintrags.", {
      reason: "overlap_breakable",
      details: [rangeLabel(company, clash.inside)],
    });
  }

  const breakMinutes = body.breakMinutes ?? 0;
  if (policy.allowed === "request") {
    const request = {
      id: randomUUID(),
      kind: "create",
      sessionId: null,
      date: body.date,
      createdAt: isoInstant(company.nowMs()),
      reason: body.reason.trim(),
      proposed: {
        startTime: body.startTime,
        endTime: body.endTime,
        breakMinutes,
        projectId: body.projectId ?? null,
        ...("workLocationId" in body ? { workLocationId: body.workLocationId } : {}),
        note: body.note ?? null,
      },
    };
    company.requests.push(request);
    return ok({ outcome: "request", requestId: request.id });
  }

  if (clash?.inside) {
    const host = clash.inside;
    host.manualBreakMinutes = company.breakMinutes(host) + Math.round((end - start) / 60_000);
    host.changed = true;
    return ok({ outcome: "direct", sessionIds: [host.id], status: company.status() });
  }
  const session = {
    id: randomUUID(),
    date: body.date,
    startAt: start,
    endAt: end,
    breaks: [],
    manualBreakMinutes: breakMinutes,
    projectId: body.projectId ?? null,
    workLocationId: body.workLocationId ?? null,
    source: "manual",
    note: body.note ?? null,
    changed: true,
    state: "closed",
  };
  company.sessions.push(session);
  return ok({ outcome: "direct", sessionIds: [session.id], status: company.status() });
}

function updateSession(company, session, body) {
  const startMinute = timeMinutes(body.startTime);
  if (startMinute === null) return invalid("Die Startzeit ist ungültig.");
  const hasEnd = body.endTime !== undefined && body.endTime !== null;
  const endMinute = hasEnd ? timeMinutes(body.endTime, true) : null;
  if (hasEnd && endMinute === null) return invalid("Die Endzeit ist ungültig.");
  if (hasEnd && endMinute <= startMinute) return invalid("Das Ende muss nach dem Beginn liegen.", "end_before_start");
  const problem = entryFieldProblem(body);
  if (problem) return invalid(problem);
  const refs = knownReferences(body);
  if (refs) return refs;

  const policy = company.policy(session.date);
  if (policy.allowed === "none") return policyRefusal(policy);
  const start = wallToInstant(session.date, startMinute, zone);
  const end = hasEnd ? wallToInstant(session.date, endMinute, zone) : session.endAt;
  if (end !== null && overlap(company, session.date, start, end, session.id)) {
    return invalid("Der Eintrag überschneidet sich mit einem bestehenden Eintrag.", "overlap");
  }

  if (policy.allowed === "request") {
    const request = {
      id: randomUUID(),
      kind: "update",
      sessionId: session.id,
      date: session.date,
      createdAt: isoInstant(company.nowMs()),
      reason: body.reason.trim(),
      proposed: {
        startTime: body.startTime,
        endTime: hasEnd ? body.endTime : end === null ? null : localTime(end, zone),
        breakMinutes: body.breakMinutes ?? company.breakMinutes(session),
        projectId: "projectId" in body ? body.projectId : session.projectId,
        ...("workLocationId" in body ? { workLocationId: body.workLocationId } : {}),
        note: "note" in body ? body.note : session.note,
      },
    };
    company.requests.push(request);
    return ok({ outcome: "request", requestId: request.id });
  }

  session.startAt = start;
  if (hasEnd) {
    session.endAt = end;
    if (session.state !== "closed") {
      const running = company.openBreak(session);
      if (running) running.endAt = Math.max(running.startAt, end);
      session.state = "closed";
    }
  }
  if (body.breakMinutes !== undefined) session.manualBreakMinutes = body.breakMinutes;
  if ("projectId" in body) session.projectId = body.projectId;
  if ("workLocationId" in body) session.workLocationId = body.workLocationId;
  if ("note" in body) session.note = body.note;
  session.changed = true;
  return ok({ outcome: "direct", sessionIds: [session.id], status: company.status() });
}

function deleteSession(company, session, body) {
  const problem = entryFieldProblem({ reason: body.reason });
  if (problem) return invalid(problem);
  const policy = company.policy(session.date);
  if (policy.allowed === "none") return policyRefusal(policy);
  if (policy.allowed === "request") {
    const request = {
      id: randomUUID(),
      kind: "delete",
      sessionId: session.id,
      date: session.date,
      createdAt: isoInstant(company.nowMs()),
      reason: body.reason.trim(),
      proposed: null,
    };
    company.requests.push(request);
    return ok({ outcome: "request", requestId: request.id });
  }
  company.sessions = company.sessions.filter((s) => s !== session);
  return ok({ outcome: "direct", sessionIds: [session.id], status: company.status() });
}

function changeSession({ company, body, params }) {
  const session = company.sessionById(params.id);
  if (!session) return errorReply(404, "not_found", "Eintrag nicht gefunden.", { reason: "unknown_session" });
  if (!isPlainObject(body)) return invalid("Der Anfragetext fehlt.");
  if (company.pendingRequestFor(session.id)) {
    return invalid("Für diesen Eintrag liegt bereits ein offener Antrag vor.", "pending_request");
  }
  if (body.action === "update") return updateSession(company, session, body);
  if (body.action === "delete") return deleteSession(company, session, body);
  return invalid("action muss update oder delete sein.");
}

function withdraw({ company, params }) {
  const request = company.requests.find((r) => r.id === params.id);
  if (!request) return errorReply(404, "not_found", "Antrag nicht gefunden.", { reason: "unknown_change_request" });
  company.requests = company.requests.filter((r) => r !== request);
  return ok({ ok: true });
}

function connect({ body, keys, host }) {
  if (!isPlainObject(body)) return invalid("Der Anfragetext fehlt.");
  const { token, deviceName } = body;
  if (typeof token !== "string" || codePoints(token) < 32) return invalid("token muss mindestens 32 Zeichen haben.");
  if (typeof deviceName !== "string" || codePoints(deviceName) < 1 || codePoints(deviceName) > 60) {
    return invalid("deviceName muss 1 bis 60 Zeichen haben.");
  }
  const apiKey = keys.redeemToken(token, deviceName);
  if (!apiKey) return errorReply(400, "token_invalid", "Der Verbindungslink ist ungültig oder wurde bereits verwendet.");
  return ok({
    apiKey,
    baseUrl: `http://${host}`,
    employee: { ...seed.employee },
    organization: { ...seed.organization },
  });
}

/** method, path pattern, handler, whether a bearer key is needed. */
export const routes = [
  ["GET", /^\/status$/, status, true],
  ["POST", /^\/punches$/, punches, true],
  ["POST", /^\/sync$/, sync, true],
  ["GET", /^\/day$/, day, true],
  ["GET", /^\/projects$/, projects, true],
  ["GET", /^\/work-locations$/, workLocations, true],
  ["GET", /^\/week$/, week, true],
  ["POST", /^\/sessions$/, createSession, true],
  ["POST", /^\/sessions\/(?<id>[^/]+)$/, changeSession, true],
  ["POST", /^\/change-requests\/(?<id>[^/]+)\/withdraw$/, withdraw, true],
  ["POST", /^\/connect$/, connect, false],
];
