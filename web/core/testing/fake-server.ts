// A time-tracking server in the test's own hands, in place of the calls of `server/api`: it
// keeps the punches it took, answers each request with the status of the moment the request
// arrived (its own clock moves one second per request), and lets a test hold any answer and
// give it later, or fail it. For tests only.
import { vi } from "vitest";
import { api, type Connection } from "../server/api";
import { localDate } from "../clock/day-math";
import type { ClockState, Employee, Organization, Punch, PunchResult, Status } from "../server/records";

type Outcome = { value: unknown } | { failure: unknown };

export interface Held {
  readonly method: "status" | "punch" | "sync";
  readonly connection: Connection;
  readonly body: unknown;
  /** Gives the answer prepared when the request arrived (or a failure instead). */
  release(failure?: unknown): void;
}

export const erika: Employee = { id: "44444444-4444-4444-8444-444444444444", firstName: "Erika", lastName: "Muster" };
export const organization: Organization = { id: "org", name: "Firma", timezone: "Europe/Berlin" };

const next: Record<ClockState, Partial<Record<Punch["type"], ClockState>>> = {
  out: { clock_in: "in" },
  in: { clock_out: "out", break_start: "break" },
  break: { break_end: "in", clock_out: "out" },
};

export class FakeServer {
  readonly punches: Punch[] = [];
  readonly seen: Array<{ method: string; connection: Connection; body: unknown }> = [];
  readonly held: Held[] = [];
  employee: Employee = erika;
  /** The next requests of these kinds are held until released. */
  holdNext: Array<Held["method"]> = [];
  /** A failure for the next request of a kind, instead of an answer. */
  failNext: Partial<Record<Held["method"] | "projects", unknown>> = {};
  /** Overrides of the status it answers with. */
  statusPatch: Partial<Status> = {};
  /** A failure for every post or upload that carries this punch. */
  failFor = new Map<string, unknown>();
  /** Refusals the server gives by clientId: the result's rejectReason. */
  refuse = new Map<string, string>();
  /** A refusal for every punch it has not taken before. */
  refuseAll: string | null = null;
  private time = Date.now();

  install(): this {
    vi.spyOn(api, "status").mockImplementation((connection) => this.request("status", connection, null) as Promise<Status>);
    vi.spyOn(api, "punch").mockImplementation((connection, punch) => this.request("punch", connection, punch) as never);
    vi.spyOn(api, "sync").mockImplementation((connection, punches) => this.request("sync", connection, punches) as never);
    vi.spyOn(api, "projects").mockImplementation(async (connection) => {
      this.seen.push({ method: "projects", connection, body: null });
      const failure = this.failNext.projects;
      if (failure !== undefined) {
        delete this.failNext.projects;
        throw failure;
      }
      return { projects: [] };
    });
    return this;
  }

  state(): ClockState {
    let state: ClockState = "out";
    for (const punch of this.punches) state = next[state][punch.type] ?? state;
    return state;
  }

  status(): Status {
    this.time += 1000;
    const last = this.punches.at(-1) ?? null;
    return {
      employee: this.employee,
      organization,
      state: this.state(),
      since: last?.at ?? null,
      projectId: null,
      today: { date: localDate(new Date()), workedMinutes: 0, breakMinutes: 0, targetMinutes: 480, balanceMinutes: -480, flags: [] },
      serverTime: new Date(this.time).toISOString(),
      clockOffsetSeconds: 0,
      openBreakMinutes: 0,
      ...this.statusPatch,
    };
  }

  private take(punch: Punch): PunchResult {
    const known = this.punches.some((p) => p.clientId === punch.clientId);
    const refused = known ? null : (this.refuse.get(punch.clientId) ?? this.refuseAll);
    if (!known && refused === null) this.punches.push(punch);
    return { clientId: punch.clientId, punchId: null, applied: !known && refused === null, duplicate: known, rejectReason: refused, correctedAt: null };
  }

  private async request(method: Held["method"], connection: Connection, body: unknown): Promise<unknown> {
    this.seen.push({ method, connection, body });
    const carried = method === "status" ? [] : method === "punch" ? [body as Punch] : (body as Punch[]);
    const failure = this.failNext[method] ?? carried.map((p) => this.failFor.get(p.clientId)).find((f) => f !== undefined);
    let outcome: Outcome;
    if (failure !== undefined) {
      delete this.failNext[method];
      outcome = { failure };
    } else if (method === "status") {
      outcome = { value: this.status() };
    } else if (method === "punch") {
      const result = this.take(body as Punch);
      outcome = { value: { result, status: this.status() } };
    } else {
      const results = (body as Punch[]).map((p) => this.take(p));
      outcome = { value: { results, status: this.status() } };
    }
    const hold = this.holdNext.indexOf(method);
    if (hold >= 0) {
      this.holdNext.splice(hold, 1);
      outcome = await new Promise<Outcome>((resolve) => {
        this.held.push({ method, connection, body, release: (f) => resolve(f === undefined ? outcome : { failure: f }) });
      });
    }
    await Promise.resolve();
    if ("failure" in outcome) throw outcome.failure;
    return outcome.value;
  }

  /** The requests of a kind, in the order they arrived. */
  requests(method: string): Array<{ connection: Connection; body: unknown }> {
    return this.seen.filter((s) => s.method === method);
  }
}
