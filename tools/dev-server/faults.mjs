// Injected faults of the control surface: delay, no answer, a stalled body, a canned reply.

const kinds = new Set(["delay", "drop", "hang", "stall", "respond", "missing"]);

export class FaultTable {
  constructor() {
    this.faults = [];
  }

  /** Adds a fault; returns an error text when the description is unusable. */
  add(spec) {
    const problem = unusable(spec);
    if (problem) return problem;
    this.faults.push(fault(spec));
    return null;
  }

  /** Puts `spec` in place of every fault at once, so that no request meets the table empty. */
  replace(spec) {
    const problem = unusable(spec);
    if (problem) return problem;
    this.faults = [fault(spec)];
    return null;
  }

  clear() {
    this.faults = [];
  }

  /** The first fault that matches the request (path without /api/v1 and query), used up once. */
  take(method, path) {
    const found = this.faults.find(
      (f) => (f.method === "*" || f.method === method) && (f.path === "*" || f.path === path || (f.path.endsWith("*") && path.startsWith(f.path.slice(0, -1)))),
    );
    if (!found) return null;
    found.times -= 1;
    if (found.times <= 0) this.faults = this.faults.filter((f) => f !== found);
    return found;
  }
}

function unusable(spec) {
  if (typeof spec !== "object" || spec === null || !kinds.has(spec.kind)) {
    return `kind must be one of ${[...kinds].join(", ")}`;
  }
  if (spec.kind === "delay" && !(Number(spec.delayMs) >= 0)) return "delay needs delayMs";
  if (spec.kind === "respond" && !Number.isInteger(spec.status)) return "respond needs an integer status";
  return null;
}

function fault(spec) {
  return {
    kind: spec.kind,
    path: typeof spec.path === "string" ? spec.path : "*",
    method: typeof spec.method === "string" ? spec.method.toUpperCase() : "*",
    times: Number.isInteger(spec.times) && spec.times > 0 ? spec.times : Infinity,
    delayMs: Number(spec.delayMs ?? 0),
    status: spec.status,
    body: spec.body,
    contentType: spec.contentType,
    location: typeof spec.location === "string" ? spec.location : undefined,
  };
}
