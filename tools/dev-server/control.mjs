// The test-only control surface: faults, the record of received requests, keys and tokens.
import { demoApiKey, demoConnectionToken } from "./seed.mjs";
import { resetDevState } from "./state.mjs";

function ok(body = { ok: true }) {
  return { status: 200, body };
}

function bad(message) {
  return { status: 400, body: { error: message } };
}

function connectLink(host, token) {
  return `horvant://connect?token=${encodeURIComponent(token)}&url=${encodeURIComponent(`http://${host}`)}`;
}

function parse(text) {
  if (text === "") return {};
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function handleControl(state, req, url, text) {
  const path = url.pathname.slice("/__control".length);
  const body = parse(text);
  if (body === undefined) return bad("body is not JSON");
  const host = req.headers.host ?? "127.0.0.1";
  const route = `${req.method} ${path}`;

  switch (route) {
    case "GET /requests":
      return ok({ requests: state.requests });
    case "DELETE /requests":
      state.requests.length = 0;
      return ok();
    case "POST /faults": {
      const problem = state.faults.add(body);
      return problem ? bad(problem) : ok();
    }
    case "PUT /faults": {
      const problem = state.faults.replace(body);
      return problem ? bad(problem) : ok();
    }
    case "DELETE /faults":
      state.faults.clear();
      return ok();
    case "POST /clock":
      if (typeof body.offsetSeconds !== "number" || !Number.isFinite(body.offsetSeconds)) return bad("offsetSeconds missing");
      state.clockShiftMs = body.offsetSeconds * 1000;
      return ok();
    case "POST /reset":
      resetDevState(state);
      return ok();
    case "POST /tokens": {
      const token = state.keys.addToken(typeof body.token === "string" ? body.token : undefined, body.reusable === true);
      return ok({ token, link: connectLink(host, token) });
    }
    case "POST /api-keys":
      if (typeof body.apiKey !== "string" || body.apiKey === "") return bad("apiKey missing");
      state.keys.addApiKey(body.apiKey);
      return ok();
    case "DELETE /api-keys":
      state.keys.revokeAll();
      return ok();
    case "GET /demo":
      return ok({ apiKey: demoApiKey, token: demoConnectionToken, link: connectLink(host, demoConnectionToken) });
    case "GET /state": {
      const company = state.company;
      return ok({
        status: company.status(),
        sessions: company.sessions,
        punches: company.punches,
        requests: company.requests,
        lockedDay: company.lockedDay,
        holidays: Object.fromEntries(company.holidays),
        absences: Object.fromEntries(company.absences),
      });
    }
    default:
      return { status: 404, body: { error: `unknown control route ${route}` } };
  }
}
