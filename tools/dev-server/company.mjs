// The in-memory company: sessions, punches, change requests and what is computed from them.
import { randomUUID } from "node:crypto";
import * as seed from "./seed.mjs";
import { addDays, isoInstant, isoWeekNumber, isoWeekday, localDate, localTime, mondayOf, wallToInstant } from "./zone.mjs";

const zone = seed.timeZone;
const minuteMs = 60_000;

function wholeMinutes(ms) {
  return Math.max(0, Math.round(ms / minuteMs));
}

function weekdaysOfMonth(today) {
  const first = `${today.slice(0, 7)}-01`;
  const days = [];
  for (let d = first; d.slice(0, 7) === first.slice(0, 7); d = addDays(d, 1)) {
    if (isoWeekday(d) <= 5) days.push(d);
  }
  return days;
}

export class Company {
  constructor(now) {
    this.now = now;
    this.sessions = [];
    this.punches = [];
    this.requests = [];
    this.clockOffsetSeconds = null;
    this.seedCalendar();
    this.seedSessions();
  }

  nowMs() {
    return this.now().getTime();
  }

  today() {
    return localDate(this.nowMs(), zone);
  }

  // --- calendar -------------------------------------------------------------------------

  seedCalendar() {
    const today = this.today();
    const candidates = weekdaysOfMonth(today).filter((d) => d !== today);
    this.holidays = new Map([[candidates[0], { name: "Betriebsfeiertag", fraction: 1 }]]);
    const holiday = candidates[0];
    const past = candidates.filter((d) => d < today && d !== holiday);
    const absence = past.length > 0 ? past[past.length - 1] : candidates[candidates.length - 1];
    this.absences = new Map([[absence, { kind: "vacation", dayPart: "full" }]]);
    this.lockedDay = addDays(mondayOf(today), -7);
  }

  holiday(date) {
    return this.holidays.get(date) ?? null;
  }

  absence(date) {
    return this.absences.get(date) ?? null;
  }

  lock(date) {
    const today = this.today();
    const previousMonth = addDays(`${today.slice(0, 7)}-01`, -1).slice(0, 7);
    if (date < `${previousMonth}-01`) {
      return { kind: "month_closed", message: "Der Monat ist abgeschlossen. Änderungen sind nicht mehr möglich." };
    }
    if (date === this.lockedDay) {
      return { kind: "approved", message: "Dieser Tag ist freigegeben und gesperrt." };
    }
    return null;
  }

  targetMinutes(date) {
    if (isoWeekday(date) > 5 || this.holiday(date)) return 0;
    return seed.dailyTargetMinutes;
  }

  creditMinutes(date) {
    const absence = this.absence(date);
    if (!absence) return 0;
    const target = this.targetMinutes(date);
    return absence.dayPart === "half" ? Math.round(target / 2) : target;
  }

  policy(date) {
    const today = this.today();
    if (date > today) {
      return { allowed: "none", reason: "future", message: "Für zukünftige Tage können noch keine Einträge erfasst werden." };
    }
    const lock = this.lock(date);
    if (lock) return { allowed: "none", reason: "locked", message: lock.message };
    if (date >= mondayOf(today)) return { allowed: "direct", message: "Änderungen werden sofort übernommen." };
    return {
      allowed: "request",
      reason: "past_week",
      message: "Änderungen an vergangenen Wochen werden als Antrag gestellt.",
    };
  }

  // --- seed -----------------------------------------------------------------------------

  seedSessions() {
    const today = this.today();
    const projectCycle = [seed.projects[0].id, seed.projects[1].id, null];
    let n = 0;
    for (let date = addDays(mondayOf(today), -14); date < today; date = addDays(date, 1)) {
      if (isoWeekday(date) > 5 || this.holiday(date) || this.absence(date)) continue;
      const start = wallToInstant(date, 8 * 60 + (n % 3) * 15, zone);
      const end = wallToInstant(date, 16 * 60 + 30 + (n % 2) * 20, zone);
      this.sessions.push({
        id: randomUUID(),
        date,
        startAt: start,
        endAt: end,
        breaks: [],
        manualBreakMinutes: 30,
        projectId: projectCycle[n % 3],
        workLocationId: seed.workLocations[n % 2].id,
        source: "manual",
        note: n % 4 === 0 ? "Abstimmung mit dem Kunden" : null,
        changed: false,
        state: "closed",
      });
      n++;
    }
    // One open request on an entry of last week, and one proposed new entry, both withdrawable.
    const lastWeek = this.sessions.filter((s) => s.date < mondayOf(today) && s.date !== this.lockedDay);
    const target = lastWeek[lastWeek.length - 1];
    if (target) {
      this.requests.push({
        id: randomUUID(),
        kind: "update",
        sessionId: target.id,
        date: target.date,
        createdAt: isoInstant(target.endAt + 60 * minuteMs),
        reason: "Vergessen auszustempeln",
        proposed: {
          startTime: localTime(target.startAt, zone),
          endTime: "17:15",
          breakMinutes: 30,
          projectId: target.projectId,
          note: null,
        },
      });
      this.requests.push({
        id: randomUUID(),
        kind: "create",
        sessionId: null,
        date: target.date,
        createdAt: isoInstant(target.endAt + 90 * minuteMs),
        reason: "Abendtermin beim Kunden",
        proposed: { startTime: "19:00", endTime: "20:30", breakMinutes: 0, projectId: seed.projects[0].id, note: "Kundentermin" },
      });
    }
  }

  // --- sessions -------------------------------------------------------------------------

  openSession() {
    return this.sessions.find((s) => s.state === "open") ?? null;
  }

  sessionById(id) {
    return this.sessions.find((s) => s.id === id) ?? null;
  }

  sessionsOn(date) {
    return this.sessions.filter((s) => s.date === date).sort((a, b) => a.startAt - b.startAt);
  }

  closedBreakMinutes(session) {
    return session.breaks
      .filter((b) => b.endAt !== null)
      .reduce((sum, b) => sum + wholeMinutes(b.endAt - b.startAt), 0);
  }

  breakMinutes(session) {
    return session.manualBreakMinutes ?? this.closedBreakMinutes(session);
  }

  openBreak(session) {
    return session.breaks.find((b) => b.endAt === null) ?? null;
  }

  /** Net minutes of a session up to its end, or up to `until` for one that is still open. */
  netMinutes(session, until = session.endAt) {
    if (until === null) return 0;
    return Math.max(0, wholeMinutes(until - session.startAt) - this.breakMinutes(session));
  }

  pendingRequestFor(sessionId) {
    return this.requests.find((r) => r.sessionId === sessionId && r.kind !== "create") ?? null;
  }

  requestsOn(date) {
    return this.requests.filter((r) => r.date === date);
  }

  // --- records --------------------------------------------------------------------------

  daySummary(date) {
    const sessions = this.sessionsOn(date);
    const worked = sessions.filter((s) => s.state === "closed").reduce((sum, s) => sum + this.netMinutes(s), 0);
    const breaks = sessions.reduce((sum, s) => sum + this.breakMinutes(s), 0);
    const target = this.targetMinutes(date);
    const credit = this.creditMinutes(date);
    const flags = [];
    if (this.holiday(date)) flags.push("holiday");
    if (this.absence(date)) flags.push("absence");
    if (this.lock(date)) flags.push("locked");
    return {
      date,
      workedMinutes: worked,
      breakMinutes: breaks,
      targetMinutes: target,
      balanceMinutes: worked + credit - target,
      ...(credit > 0 ? { creditMinutes: credit } : {}),
      flags,
    };
  }

  lastAppliedPunch() {
    const applied = this.punches.filter((p) => p.applied);
    return applied.length > 0 ? applied[applied.length - 1] : null;
  }

  clockState() {
    const open = this.openSession();
    if (!open) return "out";
    return this.openBreak(open) ? "break" : "in";
  }

  status() {
    const open = this.openSession();
    const state = this.clockState();
    const today = this.daySummary(this.today());
    let since = null;
    let openBreakMinutes = 0;
    if (state === "in") {
      since = isoInstant(open.startAt);
      openBreakMinutes = this.breakMinutes(open);
    } else if (state === "break") {
      const started = this.openBreak(open).startAt;
      since = isoInstant(started);
      if (open.date === today.date) {
        // While on a break the clock shows the work done so far in this entry as part of the day.
        today.workedMinutes += this.netMinutes(open, started);
        today.balanceMinutes = today.workedMinutes + (today.creditMinutes ?? 0) - today.targetMinutes;
      }
    } else {
      const last = this.lastAppliedPunch();
      since = last ? last.at : null;
    }
    const latest = [...this.sessions].sort((a, b) => b.startAt - a.startAt)[0];
    const current = open ?? latest ?? null;
    return {
      employee: { ...seed.employee },
      organization: { ...seed.organization },
      state,
      since,
      projectId: current ? current.projectId : null,
      ...(open ? { workLocationId: open.workLocationId } : {}),
      today,
      serverTime: isoInstant(this.nowMs()),
      clockOffsetSeconds: this.clockOffsetSeconds,
      openBreakMinutes,
    };
  }

  daySession(session) {
    const pending = this.pendingRequestFor(session.id);
    const status = session.state === "closed" ? "closed" : session.state === "open" ? "open" : "incomplete";
    return {
      id: session.id,
      startAt: isoInstant(session.startAt),
      endAt: session.endAt === null ? null : isoInstant(session.endAt),
      breakMinutes: this.breakMinutes(session),
      projectId: session.projectId,
      workLocationId: session.workLocationId,
      status,
      source: session.source,
      note: session.note,
      changed: session.changed,
      policy: this.policy(session.date),
      pendingRequest: pending ? { id: pending.id, kind: pending.kind, createdAt: pending.createdAt } : null,
    };
  }

  day(date) {
    const policy = this.policy(date);
    return {
      date,
      sessions: this.sessionsOn(date).map((s) => this.daySession(s)),
      punches: this.punches
        .filter((p) => p.punchId !== null && localDate(Date.parse(p.at), zone) === date)
        .map((p) => ({ id: p.punchId, type: p.type, at: p.at, applied: p.applied, rejectReason: p.rejectReason })),
      summary: this.daySummary(date),
      policy: { create: policy, update: policy },
      lock: this.lock(date),
      requests: this.requestsOn(date).map((r) => ({
        id: r.id,
        kind: r.kind,
        sessionId: r.sessionId,
        createdAt: r.createdAt,
        reason: r.reason,
        proposed: r.proposed,
      })),
      holiday: this.holiday(date),
      absence: this.absence(date),
    };
  }

  week(date) {
    const today = this.today();
    const from = mondayOf(date);
    const days = [];
    const totals = { target: 0, targetToDate: 0, worked: 0, credit: 0, expectedCredit: 0 };
    for (let i = 0; i < 7; i++) {
      const d = addDays(from, i);
      const summary = this.daySummary(d);
      const credit = this.creditMinutes(d);
      const future = d > today;
      totals.target += summary.targetMinutes;
      if (future) totals.expectedCredit += credit;
      else {
        totals.targetToDate += summary.targetMinutes;
        totals.worked += summary.workedMinutes;
        totals.credit += credit;
      }
      days.push({
        date: d,
        weekday: i + 1,
        today: d === today,
        future,
        outside: false,
        inAccount: !future,
        targetMinutes: summary.targetMinutes,
        workedMinutes: summary.workedMinutes,
        breakMinutes: summary.breakMinutes,
        creditMinutes: credit,
        balanceMinutes: future ? null : summary.balanceMinutes,
        holiday: this.holiday(d),
        absence: this.absence(d),
        flags: summary.flags,
        pendingRequests: this.requestsOn(d).length,
      });
    }
    const ist = totals.worked + totals.credit;
    const expected = ist + totals.expectedCredit;
    const open = this.openSession();
    const openInWeek = open && open.date >= from && open.date <= addDays(from, 6);
    return {
      from,
      to: addDays(from, 6),
      isoWeek: isoWeekNumber(from),
      today,
      days,
      totals: {
        target: totals.target,
        targetToDate: totals.targetToDate,
        worked: totals.worked,
        credit: totals.credit,
        ist,
        balanceToDate: ist - totals.targetToDate,
        expectedCredit: totals.expectedCredit,
        remaining: Math.max(0, totals.target - expected),
        over: Math.max(0, expected - totals.target),
      },
      open: openInWeek
        ? { sessionId: open.id, date: open.date, startAt: isoInstant(open.startAt), breakMinutes: this.breakMinutes(open) }
        : null,
      serverTime: isoInstant(this.nowMs()),
    };
  }
}
