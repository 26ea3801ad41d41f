import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { controlClient, type ReceivedRequest } from "../../../tools/dev-server/control-client.mjs";
import { demoApiKey, demoConnectionToken, startDevServer, type DevServer } from "../../../tools/dev-server/index.mjs";
import { api, ApiError, NetworkError, type Connection } from "./api";
import { errorMessage } from "./error-message";
import type { Punch } from "./records";

let server: DevServer;
let control: ReturnType<typeof controlClient>;
let connection: Connection;

beforeAll(async () => {
  server = await startDevServer({ port: 0 });
  control = controlClient(server.url);
  connection = { baseUrl: server.url, apiKey: demoApiKey };
});

afterAll(async () => {
  await server.close();
});

beforeEach(async () => {
  await control.reset();
});

async function lastRequest(): Promise<ReceivedRequest> {
  const received = (await control.requests()).filter((r) => r.method !== "OPTIONS");
  expect(received.length).toBeGreaterThan(0);
  return received[received.length - 1];
}

async function failure(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error("the call succeeded");
}

const threeDigitInstant = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

function punch(type: Punch["type"], at = new Date()): Punch {
  return { clientId: crypto.randomUUID(), type, at: at.toISOString(), projectId: null };
}

describe("what the server receives", () => {
  it.each<[string, () => Promise<unknown>, string, string]>([
    ["status", () => api.status(connection), "GET", "/status"],
    ["day without a date", () => api.day(connection), "GET", "/day"],
    ["day with an empty date", () => api.day(connection, ""), "GET", "/day"],
    ["day with a date", () => api.day(connection, "2026-01-05"), "GET", "/day?date=2026-01-05"],
    ["week without a date", () => api.week(connection), "GET", "/week"],
    ["week with a date", () => api.week(connection, "2026-01-05"), "GET", "/week?date=2026-01-05"],
    ["projects", () => api.projects(connection), "GET", "/projects"],
    ["work locations", () => api.workLocations(connection), "GET", "/work-locations"],
  ])("%s: %s %s with the key and no body", async (_name, call, method, path) => {
    await call();
    const received = await lastRequest();
    expect(received.method).toBe(method);
    expect(received.path).toBe(path);
    expect(received.headers.accept).toBe("application/json");
    expect(received.headers.authorization).toBe(`Bearer ${demoApiKey}`);
    expect(received.headers["content-type"]).toBeUndefined();
    expect(received.body).toBeNull();
  });

  it("punch posts the punch, then clientNow", async () => {
    const sent = punch("clock_in");
    const answer = await api.punch(connection, sent);
    expect(answer.result.clientId).toBe(sent.clientId);
    expect(answer.status.state).toBe("in");
    const received = await lastRequest();
    expect([received.method, received.path]).toEqual(["POST", "/punches"]);
    expect(received.headers["content-type"]).toBe("application/json");
    expect(received.headers.authorization).toBe(`Bearer ${demoApiKey}`);
    const body = JSON.parse(received.body ?? "") as { punch: Punch; clientNow: string };
    expect(Object.keys(body)).toEqual(["punch", "clientNow"]);
    expect(body.punch).toEqual(sent);
    expect(body.clientNow).toMatch(threeDigitInstant);
  });

  it("sync posts the punches, then clientNow", async () => {
    const batch = [punch("clock_in", new Date(Date.now() - 60_000)), punch("break_start")];
    const answer = await api.sync(connection, batch);
    expect(answer.results.map((r) => r.clientId)).toEqual(batch.map((p) => p.clientId));
    expect(answer.status.state).toBe("break");
    const received = await lastRequest();
    expect([received.method, received.path]).toEqual(["POST", "/sync"]);
    const body = JSON.parse(received.body ?? "") as Record<string, unknown>;
    expect(Object.keys(body)).toEqual(["punches", "clientNow"]);
    expect(body.punches).toEqual(batch);
    expect(body.clientNow).toMatch(threeDigitInstant);
  });

  it("createSession sends the record unchanged", async () => {
    const body = {
      date: new Date().toISOString().slice(0, 10),
      startTime: "00:01",
      endTime: "00:02",
      breakMinutes: 0,
      projectId: null,
      note: null,
      reason: "Nachtrag",
    };
    await api.createSession(connection, body).catch(() => undefined);
    const received = await lastRequest();
    expect([received.method, received.path]).toEqual(["POST", "/sessions"]);
    expect(received.headers["content-type"]).toBe("application/json");
    expect(received.body).toBe(JSON.stringify(body));
  });

  it("updateSession sends the fields, then action update, with the id encoded", async () => {
    const fields = { startTime: "08:00", breakMinutes: 15, projectId: null, note: "x", reason: "Korrektur" };
    const sneaky = { action: "delete", ...fields } as typeof fields;
    const error = await failure(api.updateSession(connection, "a b/ä?", sneaky));
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).status).toBe(404);
    const received = await lastRequest();
    expect([received.method, received.path]).toEqual(["POST", "/sessions/a%20b%2F%C3%A4%3F"]);
    expect(received.body).toBe(JSON.stringify({ ...fields, action: "update" }));
  });

  it("deleteSession sends exactly action and reason", async () => {
    await failure(api.deleteSession(connection, "00000000-0000-0000-0000-000000000000", "Doppelt erfasst"));
    const received = await lastRequest();
    expect([received.method, received.path]).toEqual(["POST", "/sessions/00000000-0000-0000-0000-000000000000"]);
    expect(received.body).toBe('{"action":"delete","reason":"Doppelt erfasst"}');
  });

  it("withdraw posts no body and no Content-Type", async () => {
    const id = "it's (mine)!*~";
    await failure(api.withdraw(connection, id));
    const received = await lastRequest();
    expect([received.method, received.path]).toEqual(["POST", "/change-requests/it's%20(mine)!*~/withdraw"]);
    expect(received.body).toBeNull();
    expect(received.headers["content-type"]).toBeUndefined();
    expect(received.headers.authorization).toBe(`Bearer ${demoApiKey}`);
  });

  it("connect carries no Authorization header and yields a working key", async () => {
    const { token } = await control.createToken();
    const answer = await api.connect(server.url, { token, deviceName: "Horvant auf Linux" });
    const received = await lastRequest();
    expect([received.method, received.path]).toEqual(["POST", "/connect"]);
    expect(received.headers.authorization).toBeUndefined();
    expect(received.headers["content-type"]).toBe("application/json");
    expect(received.body).toBe(JSON.stringify({ token, deviceName: "Horvant auf Linux" }));
    expect(answer.baseUrl).toBe(server.url);
    const status = await api.status({ baseUrl: server.url, apiKey: answer.apiKey });
    expect(status.employee.id).toBe(answer.employee.id);
  });

  it("a used one-time token is refused, the demo token is not", async () => {
    const { token } = await control.createToken();
    await api.connect(server.url, { token, deviceName: "A" });
    const error = await failure(api.connect(server.url, { token, deviceName: "A" }));
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).code).toBe("token_invalid");
    await api.connect(server.url, { token: demoConnectionToken, deviceName: "A" });
    await api.connect(server.url, { token: demoConnectionToken, deviceName: "A" });
  });

  it("an empty API key sends no Authorization header and the server answers 401", async () => {
    const error = await failure(api.status({ baseUrl: server.url, apiKey: "" }));
    expect((await lastRequest()).headers.authorization).toBeUndefined();
    expect(error).toMatchObject({ name: "ApiError", status: 401, code: "unauthorized", reason: null, details: [] });
  });
});

describe("failures", () => {
  it("a status time-out of 2,000 ms against a 3 s delay is Zeitüberschreitung", async () => {
    await control.fault({ kind: "delay", path: "/status", delayMs: 3000 });
    const error = await failure(api.status(connection, 2000));
    expect(error).toBeInstanceOf(NetworkError);
    expect(error).toMatchObject({ name: "NetworkError", message: "Zeitüberschreitung" });
    expect((error as NetworkError).cause).toBeDefined();
  });

  it("a body that stalls after the headers ends within the time-out again, as a time-out", async () => {
    await control.fault({ kind: "stall", path: "/status" });
    const error = await failure(api.status(connection, 1000));
    expect(error).toBeInstanceOf(NetworkError);
    expect(error).toMatchObject({ name: "NetworkError", message: "Zeitüberschreitung" });
  });

  it.each([401, 403, 500])("an error status %i whose body stalls is that status, not a missing answer", async (status) => {
    await control.fault({ kind: "stall", path: "/status", status });
    const error = await failure(api.status(connection, 1000));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, code: null });
  });

  it("a delay within the time-out is only slow", async () => {
    await control.fault({ kind: "delay", path: "/status", delayMs: 300 });
    await expect(api.status(connection, 10_000)).resolves.toMatchObject({ state: "out" });
  });

  it("a dropped connection is Server nicht erreichbar", async () => {
    await control.fault({ kind: "drop", path: "/projects" });
    const error = await failure(api.projects(connection));
    expect(error).toBeInstanceOf(NetworkError);
    expect((error as Error).message).toBe("Server nicht erreichbar");
  });

  it("a port without a server is Server nicht erreichbar", async () => {
    const closed = await startDevServer({ port: 0 });
    await closed.close();
    const error = await failure(api.status({ baseUrl: closed.url, apiKey: demoApiKey }));
    expect(error).toMatchObject({ name: "NetworkError", message: "Server nicht erreichbar" });
  });

  it.each<[string, number, unknown, Record<string, unknown>]>([
    ["a fitting 401 body", 401, { error: { code: "unauthorized", message: "Key widerrufen" } },
      { status: 401, code: "unauthorized", message: "Key widerrufen", reason: null, details: [] }],
    ["a body with reason and details", 400,
      { error: { code: "validation", message: "Überschneidung", reason: "overlap_breakable", details: ["08:00–12:00"] } },
      { status: 400, code: "validation", message: "Überschneidung", reason: "overlap_breakable", details: ["08:00–12:00"] }],
    ["an unknown code", 403, { error: { code: "teapot", message: "nein" } },
      { status: 403, code: null, message: "HTTP 403", reason: null, details: [] }],
    ["a null reason", 400, { error: { code: "validation", message: "nein", reason: null } },
      { status: 400, code: null, message: "HTTP 400", reason: null, details: [] }],
    ["an HTML body", 502, "<html><body>Bad Gateway</body></html>",
      { status: 502, code: null, message: "HTTP 502", reason: null, details: [] }],
    ["no body", 500, undefined, { status: 500, code: null, message: "HTTP 500" }],
  ])("an error reply with %s", async (_name, status, body, expected) => {
    await control.fault({ kind: "respond", path: "/status", status, body, contentType: typeof body === "string" ? "text/html" : undefined });
    const error = await failure(api.status(connection));
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: "ApiError", ...expected });
  });

  it.each<[string, string, number, unknown, string]>([
    ["204", "/status", 204, undefined, "Antwort ist kein JSON."],
    ["200 with text", "/status", 200, "alles gut", "Antwort ist kein JSON."],
    ["200 with an empty object", "/status", 200, {}, "Antwort entspricht nicht dem API-Vertrag."],
    ["withdraw with ok false", "/change-requests/x/withdraw", 200, { ok: false }, "Antwort entspricht nicht dem API-Vertrag."],
    ["withdraw with an empty object", "/change-requests/x/withdraw", 200, {}, "Antwort entspricht nicht dem API-Vertrag."],
  ])("a success reply %s", async (_name, path, status, body, message) => {
    await control.fault({ kind: "respond", path, status, body });
    const call = path === "/status" ? api.status(connection) : api.withdraw(connection, "x");
    const error = await failure(call);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, code: null, message, reason: null, details: [] });
  });

  it("withdraw with ok true succeeds", async () => {
    await control.fault({ kind: "respond", path: "/change-requests/x/withdraw", status: 200, body: { ok: true, extra: 1 } });
    await expect(api.withdraw(connection, "x")).resolves.toEqual({ ok: true });
  });

  it("a revoked key gets the server's 401", async () => {
    await control.revokeApiKeys();
    const error = await failure(api.projects(connection));
    expect(error).toMatchObject({ status: 401, code: "unauthorized" });
    expect(errorMessage(error)).toBe("API-Key ungültig oder widerrufen.");
  });

  it.each([
    ["to another origin: a failed request, nothing about the key", "other", NetworkError, "Server nicht erreichbar"],
    ["on the same origin: the server refuses the key", "same", ApiError, "API-Key ungültig"],
  ])("a 401 after a 307 %s", async (_name, where, kind, text) => {
    const { createServer } = await import("node:http");
    const refusing = createServer((_request, reply) => {
      reply.writeHead(401, { "Content-Type": "application/json" });
      reply.end(JSON.stringify({ error: { code: "unauthorized", message: "API-Key ungültig" } }));
    });
    await new Promise<void>((resolve) => refusing.listen(0, "127.0.0.1", resolve));
    const port = (refusing.address() as { port: number }).port;
    const redirecting = createServer((request, reply) => {
      if (request.url?.startsWith("/moved")) return refusing.emit("request", request, reply);
      const to = where === "other" ? `http://127.0.0.1:${port}/api/v1/status` : "/moved";
      reply.writeHead(307, { Location: to });
      reply.end();
    });
    await new Promise<void>((resolve) => redirecting.listen(0, "127.0.0.1", resolve));
    const own = `http://127.0.0.1:${(redirecting.address() as { port: number }).port}`;
    try {
      const error = await failure(api.status({ baseUrl: own, apiKey: demoApiKey }));
      expect(error).toBeInstanceOf(kind);
      expect((error as Error).message).toBe(text);
    } finally {
      redirecting.close();
      refusing.close();
    }
  });

  it("a week operation missing on an older server is a 404 without code", async () => {
    await control.fault({ kind: "missing", path: "/week" });
    const error = await failure(api.week(connection));
    expect(error).toMatchObject({ status: 404, code: null, message: "HTTP 404" });
  });

  it("a record that is not found names a reason", async () => {
    const error = await failure(api.withdraw(connection, crypto.randomUUID()));
    expect(error).toMatchObject({ status: 404, code: "not_found" });
    expect((error as ApiError).reason).not.toBeNull();
  });
});
