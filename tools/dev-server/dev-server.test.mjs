import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { controlClient } from "./control-client.mjs";
import { demoApiKey, demoConnectionToken, startDevServer } from "./index.mjs";

let server;
let control;

beforeAll(async () => {
  server = await startDevServer({ port: 0 });
  control = controlClient(server.url);
});
afterAll(() => server.close());
beforeEach(() => control.reset());

const auth = { Authorization: `Bearer ${demoApiKey}` };

async function call(path, init = {}) {
  const response = await fetch(`${server.url}${path}`, init);
  const text = await response.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    // not every answer is JSON
  }
  return { response, text, json };
}

describe("HTTP surface", () => {
  it("answers a browser preflight for Authorization and Content-Type", async () => {
    const { response } = await call("/api/v1/punches", {
      method: "OPTIONS",
      headers: {
        Origin: "http://127.0.0.1:5173",
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "authorization, content-type",
      },
    });
    expect(response.status).toBe(204);
    expect(response.headers.get("access-control-allow-origin")).toBe("*");
    expect(response.headers.get("access-control-allow-methods")).toContain("POST");
    const allowed = (response.headers.get("access-control-allow-headers") ?? "").toLowerCase();
    expect(allowed).toContain("authorization");
    expect(allowed).toContain("content-type");
  });

  it("allows every answer to be read cross-origin, errors included", async () => {
    const { response, json } = await call("/api/v1/status");
    expect(response.status).toBe(401);
    expect(response.headers.get("access-control-allow-origin")).toBe("*");
    expect(json).toEqual({ error: { code: "unauthorized", message: expect.any(String) } });
  });

  it.each([
    ["a wrong key", { Authorization: "Bearer nope" }],
    ["a key without Bearer", { Authorization: demoApiKey }],
    ["no key", {}],
  ])("refuses %s with 401", async (_name, headers) => {
    const { response, json } = await call("/api/v1/projects", { headers });
    expect(response.status).toBe(401);
    expect(json.error.code).toBe("unauthorized");
  });

  it("answers an unknown operation with not_found and no reason", async () => {
    const { response, json } = await call("/api/v1/holidays", { headers: auth });
    expect(response.status).toBe(404);
    expect(json.error).toEqual({ code: "not_found", message: expect.any(String) });
  });

  it.each([
    ["not JSON", "{punch:"],
    ["no punch", "{}"],
    ["a punch with a bad uuid", JSON.stringify({ punch: { clientId: "x", type: "clock_in", at: "2026-01-05T08:00:00.000Z" }, clientNow: "2026-01-05T08:00:00.000Z" })],
    ["a punch with an unknown type", JSON.stringify({ punch: { clientId: crypto.randomUUID(), type: "lunch", at: "2026-01-05T08:00:00.000Z" }, clientNow: "x" })],
  ])("refuses a punch body that is %s with a validation error", async (_name, body) => {
    const { response, json } = await call("/api/v1/punches", {
      method: "POST",
      headers: { ...auth, "Content-Type": "application/json" },
      body,
    });
    expect(response.status).toBe(400);
    expect(json.error.code).toBe("validation");
  });

  it.each(["2026-02-30", "gestern"])("refuses the day %s", async (date) => {
    const { response, json } = await call(`/api/v1/day?date=${date}`, { headers: auth });
    expect(response.status).toBe(400);
    expect(json.error.code).toBe("validation");
  });

  it("serves nothing outside /api/v1 and /__control", async () => {
    const { response } = await call("/status");
    expect(response.status).toBe(404);
  });
});

describe("control surface", () => {
  it("records method, path, headers and body of what it received", async () => {
    await call("/api/v1/sync?x=1", {
      method: "POST",
      headers: { ...auth, "Content-Type": "application/json", "X-Probe": "1" },
      body: JSON.stringify({ punches: [], clientNow: new Date().toISOString() }),
    });
    const [received] = await control.requests();
    expect(received).toMatchObject({ method: "POST", path: "/sync?x=1", body: expect.stringContaining('"punches":[]') });
    expect(received.headers["x-probe"]).toBe("1");
    expect(received.rawHeaders).toContainEqual(["X-Probe", "1"]);
    await control.clearRequests();
    expect(await control.requests()).toEqual([]);
  });

  it("a fault with times is used up, others stay until cleared", async () => {
    await control.fault({ kind: "respond", path: "/projects", status: 500, times: 1 });
    await control.fault({ kind: "respond", path: "/status", status: 503 });
    expect((await call("/api/v1/projects", { headers: auth })).response.status).toBe(500);
    expect((await call("/api/v1/projects", { headers: auth })).response.status).toBe(200);
    expect((await call("/api/v1/status", { headers: auth })).response.status).toBe(503);
    expect((await call("/api/v1/status", { headers: auth })).response.status).toBe(503);
    await control.clearFaults();
    expect((await call("/api/v1/status", { headers: auth })).response.status).toBe(200);
  });

  it("a fault may match a path prefix and a method", async () => {
    await control.fault({ kind: "respond", path: "/sessions/*", method: "POST", status: 418, body: { nope: true } });
    const hit = await call("/api/v1/sessions/abc", { method: "POST", headers: auth, body: "{}" });
    expect(hit.response.status).toBe(418);
    expect(hit.json).toEqual({ nope: true });
    expect((await call("/api/v1/sessions", { method: "POST", headers: auth, body: "{}" })).response.status).toBe(400);
  });

  it("a replaced fault table holds the new fault only; a refused one keeps the old", async () => {
    await control.fault({ kind: "respond", path: "/status", status: 503 });
    await control.fault({ kind: "respond", path: "/projects", status: 500 });
    await control.replaceFaults({ kind: "respond", path: "/projects", status: 502, times: 1 });
    expect((await call("/api/v1/status", { headers: auth })).response.status).toBe(200);
    expect((await call("/api/v1/projects", { headers: auth })).response.status).toBe(502);
    expect((await call("/api/v1/projects", { headers: auth })).response.status).toBe(200);
    await control.fault({ kind: "respond", path: "/status", status: 503 });
    await expect(control.replaceFaults({ kind: "explode" })).rejects.toThrow(/kind must be/);
    expect((await call("/api/v1/status", { headers: auth })).response.status).toBe(503);
    await control.clearFaults();
  });

  it("refuses a fault it does not know", async () => {
    await expect(control.fault({ kind: "explode" })).rejects.toThrow(/kind must be/);
  });

  it("hands out one-time connection tokens and links", async () => {
    const { token, link } = await control.createToken();
    expect(token.length).toBeGreaterThanOrEqual(32);
    const url = new URL(link);
    expect(url.protocol).toBe("horvant:");
    expect(url.host).toBe("connect");
    expect(url.searchParams.get("token")).toBe(token);
    expect(url.searchParams.get("url")).toBe(server.url);
  });

  it("accepts a key chosen by the test, and revokes all keys", async () => {
    await control.addApiKey("test-key");
    expect((await call("/api/v1/status", { headers: { Authorization: "Bearer test-key" } })).response.status).toBe(200);
    await control.revokeApiKeys();
    expect((await call("/api/v1/status", { headers: auth })).response.status).toBe(401);
    await control.reset();
    expect((await call("/api/v1/status", { headers: auth })).response.status).toBe(200);
  });

  it("names the demo key, token and link", async () => {
    const demo = await control.demo();
    expect(demo).toMatchObject({ apiKey: demoApiKey, token: demoConnectionToken });
    expect(demo.link).toContain(encodeURIComponent(server.url));
  });

  it("runs its clock ahead of the device's and measures the device as behind", async () => {
    await control.setClock(600);
    const clientNow = new Date().toISOString();
    const { json } = await call("/api/v1/sync", {
      method: "POST",
      headers: { ...auth, "Content-Type": "application/json" },
      body: JSON.stringify({ punches: [], clientNow }),
    });
    expect(Date.parse(json.status.serverTime) - Date.parse(clientNow)).toBeGreaterThanOrEqual(600_000);
    expect(json.status.clockOffsetSeconds).toBeGreaterThanOrEqual(600);
    expect(json.status.clockOffsetSeconds).toBeLessThan(660);
    await control.reset();
    const after = await call("/api/v1/status", { headers: auth });
    expect(Math.abs(Date.parse(after.json.serverTime) - Date.now())).toBeLessThan(60_000);
  });

  it("a hanging answer is released when the server closes", async () => {
    const other = await startDevServer({ port: 0 });
    const otherControl = controlClient(other.url);
    await otherControl.fault({ kind: "hang", path: "/status" });
    const pending = fetch(`${other.url}/api/v1/status`, { headers: auth }).then(
      () => "answered",
      () => "failed",
    );
    while ((await otherControl.requests()).length === 0) await new Promise((resolve) => setTimeout(resolve, 20));
    await other.close();
    expect(await pending).toBe("failed");
  });
});

describe("command line", () => {
  it("--port 0 picks a free port and prints it", async () => {
    const script = fileURLToPath(new URL("./server.mjs", import.meta.url));
    const child = spawn(process.execPath, [script, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
    try {
      const url = await new Promise((resolve, reject) => {
        let out = "";
        child.stdout.on("data", (chunk) => {
          out += chunk;
          const match = /^listening on (http:\/\/127\.0\.0\.1:(\d+))$/m.exec(out);
          if (match) resolve(match[1]);
        });
        child.on("exit", (code) => reject(new Error(`exited with ${code}`)));
      });
      expect(url).not.toMatch(/:0$/);
      const response = await fetch(`${url}/api/v1/status`, { headers: auth });
      expect(response.status).toBe(200);
    } finally {
      child.kill("SIGTERM");
    }
  });

  it.each([["--port", "x"], ["--bogus"]])("refuses %s", async (...args) => {
    const script = fileURLToPath(new URL("./server.mjs", import.meta.url));
    const child = spawn(process.execPath, [script, ...args], { stdio: "ignore" });
    const code = await new Promise((resolve) => child.on("exit", resolve));
    expect(code).toBe(2);
  });
});
