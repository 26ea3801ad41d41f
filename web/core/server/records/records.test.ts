import { describe, expect, it } from "vitest";
import {
  ApiErrorBodySchema,
  ConnectRequestSchema,
  ConnectResponseSchema,
  DaySchema,
  OkResponseSchema,
  ProjectListSchema,
  PunchSchema,
  SessionChangeSchema,
  SessionCreateSchema,
  SessionOutcomeSchema,
  StatusSchema,
  SyncRequestSchema,
  WeekSchema,
  dateSchema,
  endTimeSchema,
  instantSchema,
  integerSchema,
  timeSchema,
  uuidSchema,
} from ".";

const uuid = "3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e";

function summary(): Record<string, unknown> {
  return { date: "2026-01-05", workedMinutes: 0, breakMinutes: 0, targetMinutes: 480, balanceMinutes: -480, flags: [] };
}

function status(): Record<string, unknown> {
  return {
    employee: { id: uuid, firstName: "Erika", lastName: "Mustermann" },
    organization: { id: "org-1", name: "Musterfirma", timezone: "Europe/Berlin" },
    state: "in",
    since: "2026-01-05T07:30:00.000Z",
    projectId: null,
    today: summary(),
    serverTime: "2026-01-05T09:00:00.000Z",
    clockOffsetSeconds: null,
  };
}

function policy(): Record<string, unknown> {
  return { allowed: "request", reason: "past_week", message: "Antrag nötig." };
}

function day(): Record<string, unknown> {
  return {
    date: "2026-01-05",
    sessions: [
      {
        id: uuid,
        startAt: "2026-01-05T07:30:00Z",
        endAt: null,
        breakMinutes: 0,
        projectId: null,
        status: "open",
        source: "punch",
        policy: policy(),
      },
    ],
    punches: [{ id: uuid, type: "clock_in", at: "2026-01-05T07:30:00Z", applied: true, rejectReason: null }],
    summary: summary(),
    policy: { create: policy(), update: policy() },
  };
}

function weekDay(): Record<string, unknown> {
  return {
    date: "2026-01-05",
    weekday: 1,
    today: true,
    future: false,
    outside: false,
    inAccount: true,
    targetMinutes: 480,
    workedMinutes: 0,
    breakMinutes: 0,
    creditMinutes: 0,
    balanceMinutes: null,
    holiday: null,
    absence: null,
    flags: [],
    pendingRequests: 0,
  };
}

function week(): Record<string, unknown> {
  const totals = Object.fromEntries(
    ["target", "targetToDate", "worked", "credit", "ist", "balanceToDate", "expectedCredit", "remaining", "over"].map(
      (k) => [k, 0],
    ),
  );
  return {
    from: "2026-01-05",
    to: "2026-01-11",
    isoWeek: 2,
    today: "2026-01-05",
    days: [weekDay()],
    totals,
    open: null,
    serverTime: "2026-01-05T09:00:00Z",
  };
}

type Json = Record<string, unknown>;
function edit(base: Json, change: (value: Json) => void): Json {
  change(base);
  return base;
}
function at(value: Json, ...path: (string | number)[]): Json {
  let node: unknown = value;
  for (const key of path) node = (node as Record<string | number, unknown>)[key];
  return node as Json;
}

describe("value formats", () => {
  it.each([
    ["2026-01-05T07:30:00Z", true],
    ["2026-01-05T07:30:00.123456Z", true],
    ["2026-01-05T07:30:00.000Z", true],
    ["2026-01-05T23:59:59.9Z", true],
    ["2026-01-05T07:30Z", false],
    ["2026-01-05T07:30:00+01:00", false],
    ["2026-01-05T07:30:00z", false],
    ["2026-01-05 07:30:00Z", false],
    ["2026-01-05T07:30:00", false],
    ["2026-01-05T07:30:00.Z", false],
    ["2026-01-05T24:00:00Z", false],
    ["2026-01-05T07:60:00Z", false],
    ["2026-01-05T07:30:60Z", false],
    ["2026-02-30T07:30:00Z", false],
    ["2028-02-29T00:00:00Z", true],
  ])("instant %s → %s", (value, valid) => {
    expect(instantSchema.safeParse(value).success).toBe(valid);
  });

  it.each([
    ["2028-02-29", true],
    ["2000-02-29", true],
    ["2026-12-31", true],
    ["2026-02-29", false],
    ["1900-02-29", false],
    ["2026-04-31", false],
    ["2026-1-5", false],
    ["2026-13-01", false],
    ["2026-00-10", false],
    ["2026-01-00", false],
    ["26-01-05", false],
    ["02026-01-05", false],
  ])("date %s → %s", (value, valid) => {
    expect(dateSchema.safeParse(value).success).toBe(valid);
  });

  it.each([
    ["3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e", true],
    ["3F2B8C1E-4D5A-4B6C-8D7E-9F0A1B2C3D4E", true],
    ["3f2b8c1e-4d5a-1b6c-bd7e-9f0a1b2c3d4e", true],
    ["3f2b8c1e-4d5a-8b6c-Ad7e-9f0a1b2c3d4e", true],
    ["3f2b8c1e-4d5a-0b6c-8d7e-9f0a1b2c3d4e", false],
    ["3f2b8c1e-4d5a-9b6c-8d7e-9f0a1b2c3d4e", false],
    ["3f2b8c1e-4d5a-4b6c-cd7e-9f0a1b2c3d4e", false],
    ["3f2b8c1e-4d5a-4b6c-7d7e-9f0a1b2c3d4e", false],
    ["00000000-0000-0000-0000-000000000000", true],
    ["ffffffff-ffff-ffff-ffff-ffffffffffff", true],
    ["FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", false],
    ["3f2b8c1e4d5a4b6c8d7e9f0a1b2c3d4e", false],
    ["{3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e}", false],
    ["3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4g", false],
  ])("uuid %s → %s", (value, valid) => {
    expect(uuidSchema.safeParse(value).success).toBe(valid);
  });

  it.each([
    ["00:00", true, true],
    ["23:59", true, true],
    ["24:00", false, true],
    ["7:30", false, false],
    ["07:60", false, false],
    ["24:01", false, false],
    ["0730", false, false],
  ])("time %s → time %s, end time %s", (value, asTime, asEnd) => {
    expect(timeSchema.safeParse(value).success).toBe(asTime);
    expect(endTimeSchema.safeParse(value).success).toBe(asEnd);
  });

  it.each([
    [9_007_199_254_740_991, true],
    [-9_007_199_254_740_991, true],
    [9_007_199_254_740_992, false],
    [-9_007_199_254_740_992, false],
    [7.5, false],
    [0, true],
    ["5", false],
  ])("integer %s → %s", (value, valid) => {
    expect(integerSchema.safeParse(value).success).toBe(valid);
  });
});

describe("presence of fields", () => {
  it.each<[string, () => Json, boolean]>([
    ["status as given", status, true],
    ["status without clockOffsetSeconds", () => edit(status(), (s) => delete s.clockOffsetSeconds), false],
    ["status without since", () => edit(status(), (s) => delete s.since), false],
    ["status with since null", () => edit(status(), (s) => (s.since = null)), true],
    ["status without projectId", () => edit(status(), (s) => delete s.projectId), false],
    ["status with clockOffsetSeconds 12", () => edit(status(), (s) => (s.clockOffsetSeconds = 12)), true],
    ["status with workLocationId null", () => edit(status(), (s) => (s.workLocationId = null)), true],
    ["status with openBreakMinutes null", () => edit(status(), (s) => (s.openBreakMinutes = null)), false],
    ["status with openBreakMinutes 7.5", () => edit(status(), (s) => (s.openBreakMinutes = 7.5)), false],
    ["status today with creditMinutes", () => edit(status(), (s) => (at(s, "today").creditMinutes = 60)), true],
    ["status today with creditMinutes null", () => edit(status(), (s) => (at(s, "today").creditMinutes = null)), false],
    ["status state other", () => edit(status(), (s) => (s.state = "pause")), false],
    ["status employee id not a uuid", () => edit(status(), (s) => (at(s, "employee").id = "emp-1")), false],
    ["status organization id not a uuid", () => edit(status(), (s) => (at(s, "organization").id = "x")), true],
    ["status today as an array", () => edit(status(), (s) => (s.today = [])), false],
    ["status employee null", () => edit(status(), (s) => (s.employee = null)), false],
  ])("%s", (_name, make, valid) => {
    expect(StatusSchema.safeParse(make()).success).toBe(valid);
  });

  it("keeps a missing optional field missing", () => {
    const parsed = StatusSchema.parse(status());
    expect("openBreakMinutes" in parsed).toBe(false);
    expect("workLocationId" in parsed).toBe(false);
    expect("creditMinutes" in parsed.today).toBe(false);
  });

  it.each<[string, () => Json, boolean]>([
    ["day as given", day, true],
    ["policy reason null fails the whole day", () => edit(day(), (d) => (at(d, "policy", "create").reason = null)), false],
    ["policy without reason", () => edit(day(), (d) => delete at(d, "policy", "create").reason), true],
    ["session note null", () => edit(day(), (d) => (at(d, "sessions", 0).note = null)), true],
    ["session changed null", () => edit(day(), (d) => (at(d, "sessions", 0).changed = null)), false],
    ["session pendingRequest null", () => edit(day(), (d) => (at(d, "sessions", 0).pendingRequest = null)), true],
    ["session endAt missing", () => edit(day(), (d) => delete at(d, "sessions", 0).endAt), false],
    ["session status unknown", () => edit(day(), (d) => (at(d, "sessions", 0).status = "running")), false],
    ["lock null", () => edit(day(), (d) => (d.lock = null)), true],
    ["lock without message", () => edit(day(), (d) => (d.lock = { kind: "x" })), false],
    ["holiday with fraction 0.5", () => edit(day(), (d) => (d.holiday = { name: "Heiligabend", fraction: 0.5 })), true],
    ["absence with day part quarter", () => edit(day(), (d) => (d.absence = { kind: "sick", dayPart: "quarter" })), false],
    ["absence of a kind outside the list", () => edit(day(), (d) => (d.absence = { kind: "sabbatical", dayPart: "half" })), true],
    ["punch type outside the punch types", () => edit(day(), (d) => (at(d, "punches", 0).type = "correction")), true],
    ["punch without rejectReason", () => edit(day(), (d) => delete at(d, "punches", 0).rejectReason), false],
    ["requests with proposed null", () =>
      edit(day(), (d) => (d.requests = [{ id: uuid, kind: "delete", sessionId: uuid, createdAt: "2026-01-05T09:00:00Z", reason: "weg", proposed: null }])), true],
    ["requests with proposed endTime missing", () =>
      edit(day(), (d) => (d.requests = [{ id: uuid, kind: "create", sessionId: null, createdAt: "2026-01-05T09:00:00Z", reason: "neu", proposed: { startTime: "8", breakMinutes: 0, projectId: null, note: null } }])), false],
    ["summary minutes 7.5", () => edit(day(), (d) => (at(d, "summary").workedMinutes = 7.5)), false],
  ])("%s", (_name, make, valid) => {
    expect(DaySchema.safeParse(make()).success).toBe(valid);
  });

  it.each<[string, () => Json, boolean]>([
    ["week as given", week, true],
    ["isoWeek 53", () => edit(week(), (w) => (w.isoWeek = 53)), true],
    ["isoWeek 54", () => edit(week(), (w) => (w.isoWeek = 54)), false],
    ["isoWeek 0", () => edit(week(), (w) => (w.isoWeek = 0)), false],
    ["weekday 0", () => edit(week(), (w) => (at(w, "days", 0).weekday = 0)), false],
    ["weekday 8", () => edit(week(), (w) => (at(w, "days", 0).weekday = 8)), false],
    ["weekday 7", () => edit(week(), (w) => (at(w, "days", 0).weekday = 7)), true],
    ["day without creditMinutes", () => edit(week(), (w) => delete at(w, "days", 0).creditMinutes), false],
    ["day without holiday", () => edit(week(), (w) => delete at(w, "days", 0).holiday), false],
    ["day without absence", () => edit(week(), (w) => delete at(w, "days", 0).absence), false],
    ["totals without over", () => edit(week(), (w) => delete at(w, "totals").over), false],
    ["open session", () =>
      edit(week(), (w) => (w.open = { sessionId: uuid, date: "2026-01-05", startAt: "2026-01-05T07:30:00Z", breakMinutes: 0 })), true],
    ["open missing", () => edit(week(), (w) => delete w.open), false],
    ["today 2026-02-29", () => edit(week(), (w) => (w.today = "2026-02-29")), false],
  ])("%s", (_name, make, valid) => {
    expect(WeekSchema.safeParse(make()).success).toBe(valid);
  });
});

describe("unknown keys", () => {
  it("are dropped at every depth", () => {
    const raw = edit(day(), (d) => {
      d.extra = 1;
      at(d, "summary").extra = true;
      at(d, "sessions", 0).extra = "x";
      at(d, "sessions", 0, "policy").extra = [];
      at(d, "policy", "update").extra = {};
      at(d, "punches", 0).extra = null;
    });
    const parsed = DaySchema.parse(raw) as unknown as Json;
    expect(parsed.extra).toBeUndefined();
    expect(at(parsed, "summary").extra).toBeUndefined();
    expect(at(parsed, "sessions", 0).extra).toBeUndefined();
    expect(at(parsed, "sessions", 0, "policy").extra).toBeUndefined();
    expect(at(parsed, "policy", "update").extra).toBeUndefined();
    expect(at(parsed, "punches", 0).extra).toBeUndefined();
  });

  it("are dropped inside the status of a session outcome", () => {
    const raw = { outcome: "direct", sessionIds: [uuid], status: edit(status(), (s) => (at(s, "employee").age = 40)), x: 1 };
    const parsed = SessionOutcomeSchema.parse(raw) as unknown as Json;
    expect(parsed.x).toBeUndefined();
    expect(at(parsed, "status", "employee")).toEqual({ id: uuid, firstName: "Erika", lastName: "Mustermann" });
  });

  it("keys are matched case-sensitively", () => {
    const raw = edit(status(), (s) => {
      s.ClockOffsetSeconds = s.clockOffsetSeconds;
      delete s.clockOffsetSeconds;
    });
    expect(StatusSchema.safeParse(raw).success).toBe(false);
  });
});

describe("url values", () => {
  function connect(baseUrl: unknown): Json {
    return {
      apiKey: "key",
      baseUrl,
      employee: { id: uuid, firstName: "A", lastName: "B" },
      organization: { id: "o", name: "O", timezone: "Europe/Berlin" },
    };
  }

  it.each([
    ["  https://zeit.example.com/  ", "https://zeit.example.com/"],
    ["\thttps://zeit.example.com\n", "https://zeit.example.com"],
    ["https://zeit.exa\tmple.com/a\r\nb", "https://zeit.example.com/ab"],
    ["https://ZEIT.example.com:443/x", "https://ZEIT.example.com:443/x"],
    ["ftp://files.example.com", "ftp://files.example.com"],
    ["horvant://connect", "horvant://connect"],
  ])("%j is kept as %j", (raw, expected) => {
    expect(ConnectResponseSchema.parse(connect(raw)).baseUrl).toBe(expected);
  });

  it.each(["zeit.example.com", "/api/v1", "", "   ", "https://exa mple.com", "http://[::1"])(
    "%j fails the whole reply",
    (raw) => {
      expect(ConnectResponseSchema.safeParse(connect(raw)).success).toBe(false);
    },
  );
});

describe("lengths count code points", () => {
  const emoji = "😀"; // two UTF-16 units, one code point
  it.each([
    ["token of 32 emoji", { token: emoji.repeat(32), deviceName: "Mac" }, true],
    ["token of 31 emoji", { token: emoji.repeat(31), deviceName: "Mac" }, false],
    ["token of 32 letters", { token: "a".repeat(32), deviceName: "Mac" }, true],
    ["device name of 60 emoji", { token: "a".repeat(32), deviceName: emoji.repeat(60) }, true],
    ["device name of 61 letters", { token: "a".repeat(32), deviceName: "a".repeat(61) }, false],
    ["empty device name", { token: "a".repeat(32), deviceName: "" }, false],
  ])("%s", (_name, body, valid) => {
    expect(ConnectRequestSchema.safeParse(body).success).toBe(valid);
  });

  it.each([
    ["note of 200 emoji", emoji.repeat(200), true],
    ["note of 201 letters", "a".repeat(201), false],
    ["note null", null, false],
  ])("punch %s", (_name, note, valid) => {
    const punch = { clientId: uuid, type: "clock_in", at: "2026-01-05T07:30:00.000Z", projectId: null, note };
    expect(PunchSchema.safeParse(punch).success).toBe(valid);
  });
});

describe("request records", () => {
  const create = { date: "2026-01-05", startTime: "08:00", endTime: "24:00", reason: "Nachtrag" };
  it.each<[string, Json, boolean]>([
    ["minimal create", create, true],
    ["reason of two letters padded with blanks", { ...create, reason: "  ab  " }, false],
    ["reason of three letters padded with line breaks", { ...create, reason: "\n abc \t" }, true],
    ["reason of 500 code points", { ...create, reason: "😀".repeat(500) }, true],
    ["reason of 501 code points", { ...create, reason: "a".repeat(501) }, false],
    ["break 720", { ...create, breakMinutes: 720 }, true],
    ["break 721", { ...create, breakMinutes: 721 }, false],
    ["start 24:00", { ...create, startTime: "24:00" }, false],
    ["note null", { ...create, note: null }, true],
  ])("%s", (_name, body, valid) => {
    expect(SessionCreateSchema.safeParse(body).success).toBe(valid);
  });

  it.each<[string, Json, boolean]>([
    ["update", { action: "update", startTime: "08:00", reason: "Korrektur" }, true],
    ["update with end null", { action: "update", startTime: "08:00", endTime: null, reason: "Korrektur" }, true],
    ["update without start", { action: "update", reason: "Korrektur" }, false],
    ["delete", { action: "delete", reason: "Doppelt" }, true],
    ["delete with short reason", { action: "delete", reason: " x " }, false],
    ["other action", { action: "move", reason: "Korrektur" }, false],
  ])("session change: %s", (_name, body, valid) => {
    expect(SessionChangeSchema.safeParse(body).success).toBe(valid);
  });

  it("a sync batch holds at most 200 punches", () => {
    const punch = { clientId: uuid, type: "clock_in", at: "2026-01-05T07:30:00.000Z", projectId: null };
    const batch = (n: number) => ({ punches: Array.from({ length: n }, () => punch), clientNow: "2026-01-05T07:30:00.000Z" });
    expect(SyncRequestSchema.safeParse(batch(200)).success).toBe(true);
    expect(SyncRequestSchema.safeParse(batch(201)).success).toBe(false);
  });
});

describe("unions and acknowledgements", () => {
  it.each<[string, unknown, boolean]>([
    ["direct", { outcome: "direct", sessionIds: [uuid] }, true],
    ["direct with status", { outcome: "direct", sessionIds: [], status: status() }, true],
    ["direct without sessionIds", { outcome: "direct" }, false],
    ["request", { outcome: "request", requestId: uuid }, true],
    ["request without requestId", { outcome: "request", sessionIds: [uuid] }, false],
    ["request with a broken status", { outcome: "request", requestId: uuid, status: { state: "in" } }, false],
    ["other outcome", { outcome: "queued", sessionIds: [uuid] }, false],
    ["no outcome", { sessionIds: [uuid] }, false],
  ])("session outcome %s", (_name, body, valid) => {
    expect(SessionOutcomeSchema.safeParse(body).success).toBe(valid);
  });

  it.each<[unknown, boolean]>([
    [{ ok: true }, true],
    [{ ok: true, extra: 1 }, true],
    [{ ok: false }, false],
    [{ ok: "true" }, false],
    [{ ok: 1 }, false],
    [{}, false],
  ])("ok response %j → %s", (body, valid) => {
    expect(OkResponseSchema.safeParse(body).success).toBe(valid);
  });

  it.each<[unknown, boolean]>([
    [{ error: { code: "unauthorized", message: "nein" } }, true],
    [{ error: { code: "validation", message: "m", reason: "overlap_breakable", details: ["08:00–12:00"] } }, true],
    [{ error: { code: "teapot", message: "m" } }, false],
    [{ error: { code: "validation", message: "m", reason: null } }, false],
    [{ error: { code: "validation", message: "m", details: null } }, false],
    [{ error: { code: "validation" } }, false],
    [{ code: "validation", message: "m" }, false],
  ])("error body %j → %s", (body, valid) => {
    expect(ApiErrorBodySchema.safeParse(body).success).toBe(valid);
  });

  it("a project's code is nullable but not optional", () => {
    expect(ProjectListSchema.safeParse({ projects: [{ id: uuid, name: "P", code: null }] }).success).toBe(true);
    expect(ProjectListSchema.safeParse({ projects: [{ id: uuid, name: "P" }] }).success).toBe(false);
  });
});
