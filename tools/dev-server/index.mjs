// A local time-tracking server for tests and the demo: the twelve operations under /api/v1,
// an in-memory company and a control surface under /__control.
import { createServer } from "node:http";
import { handleControl } from "./control.mjs";
import { errorReply, routes } from "./operations.mjs";
import { createDevState } from "./state.mjs";

export { demoApiKey, demoConnectionToken } from "./seed.mjs";

const apiPrefix = "/api/v1";
const maxBodyBytes = 1024 * 1024;

const corsHeaders = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, DELETE, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
  "Access-Control-Max-Age": "600",
};

function send(res, status, body, contentType = "application/json; charset=utf-8", extra = {}) {
  if (res.destroyed || res.headersSent) return;
  const headers = { ...corsHeaders, ...extra };
  let payload;
  if (body !== undefined && status !== 204 && status !== 304) {
    payload = typeof body === "string" ? body : JSON.stringify(body);
    headers["Content-Type"] = contentType;
  }
  res.writeHead(status, headers);
  res.end(payload);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > maxBodyBytes) {
        reject(new Error("body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

function headerPairs(raw) {
  const pairs = [];
  for (let i = 0; i < raw.length; i += 2) pairs.push([raw[i], raw[i + 1]]);
  return pairs;
}

function bearerKey(req) {
  const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
  return match ? match[1] : null;
}

function operate(state, req, path, query, text) {
  const method = req.method;
  const route = routes.find(([m, pattern]) => m === method && pattern.test(path));
  if (!route) return errorReply(404, "not_found", `Unbekannter Endpunkt: ${method} ${path}`);
  const [, pattern, handler, needsKey] = route;
  if (needsKey && !state.keys.isValid(bearerKey(req))) {
    return errorReply(401, "unauthorized", "API-Key fehlt, ist ungültig oder wurde widerrufen.");
  }
  let body;
  if (text !== "") {
    try {
      body = JSON.parse(text);
    } catch {
      return errorReply(400, "validation", "Der Anfragetext ist kein gültiges JSON.");
    }
  }
  const params = {};
  for (const [name, value] of Object.entries(pattern.exec(path).groups ?? {})) {
    try {
      params[name] = decodeURIComponent(value);
    } catch {
      return errorReply(404, "not_found", "Unbekannter Eintrag.", { reason: "malformed_id" });
    }
  }
  return handler({
    company: state.company,
    keys: state.keys,
    body,
    query,
    params,
    host: req.headers.host ?? "127.0.0.1",
  });
}

function applyFault(fault, res, path, proceed) {
  switch (fault.kind) {
    case "drop":
      res.socket?.destroy();
      return;
    case "hang":
      return;
    case "stall":
      // Status (200 unless given) and headers go out, then the body stops after its first byte.
      res.writeHead(Number.isInteger(fault.status) ? fault.status : 200, { ...corsHeaders, "Content-Type": "application/json; charset=utf-8" });
      res.write("{");
      return;
    case "missing":
      send(res, 404, `Cannot ${res.req.method} ${apiPrefix}${path}`, "text/plain; charset=utf-8");
      return;
    case "respond": {
      const isText = typeof fault.body === "string";
      const type = fault.contentType ?? (isText ? "text/plain; charset=utf-8" : "application/json; charset=utf-8");
      send(res, fault.status, fault.body, type, fault.location ? { Location: fault.location } : {});
      return;
    }
    case "delay":
      setTimeout(proceed, fault.delayMs);
      return;
  }
}

export async function startDevServer({ port = 3999, host = "127.0.0.1", now = () => new Date() } = {}) {
  const state = createDevState(now);

  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://localhost");
    let text;
    try {
      text = await readBody(req);
    } catch {
      send(res, 413, { error: { code: "validation", message: "Der Anfragetext ist zu groß." } });
      return;
    }

    if (url.pathname.startsWith("/__control")) {
      if (req.method === "OPTIONS") return send(res, 204);
      const reply = handleControl(state, req, url, text);
      send(res, reply.status, reply.body);
      return;
    }

    if (url.pathname !== apiPrefix && !url.pathname.startsWith(`${apiPrefix}/`)) {
      send(res, 404, "Horvant dev server: the API lives under /api/v1.", "text/plain; charset=utf-8");
      return;
    }

    const path = url.pathname.slice(apiPrefix.length);
    state.requests.push({
      method: req.method,
      path: `${path}${url.search}`,
      headers: { ...req.headers },
      rawHeaders: headerPairs(req.rawHeaders),
      body: text === "" ? null : text,
      at: new Date().toISOString(),
    });
    if (req.method === "OPTIONS") return send(res, 204);

    const proceed = () => {
      const reply = operate(state, req, path, url.searchParams, text);
      send(res, reply.status, reply.body);
    };
    const fault = state.faults.take(req.method, path);
    if (fault) applyFault(fault, res, path, proceed);
    else proceed();
  });

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  const actualPort = server.address().port;
  const hostPart = host.includes(":") ? `[${host}]` : host;

  return {
    url: `http://${hostPart}:${actualPort}`,
    port: actualPort,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
