// @vitest-environment jsdom
// Connecting and disconnecting in a plain browser page against the dev server.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { loadApiKey } from "../storage/api-key";
import { answerReplaceQuestion, connectWithKey, connectWithLink, disconnect } from "./connection";
import { submitPunch, syncQueue } from "../punches/punch";
import { addPunch } from "../punches/ledger";
import { getConnection, getState, isConnected, updateState } from "../app-state/app-state";
import { clockSkewWarning, loadProjects, refreshStatus } from "../punches/server-status";
import type { Employee } from "../server/records";
import {
  demoApiKey,
  freshPage,
  pastPunches,
  requestLines,
  startServer,
  stored,
  syncBodies,
  waitFor,
  type ServerFixture,
} from "../testing/fixtures";
import { resetEngineForTests } from "../testing/engine-reset";
import { updateSettings } from "../app-state/settings";

let fx: ServerFixture;
beforeAll(async () => {
  fx = await startServer();
});
afterAll(async () => {
  await fx.server.close();
});

/** A page that has never connected: nothing stored, no key. */
async function neverConnected(): Promise<void> {
  await fx.control.reset();
  localStorage.clear();
  resetEngineForTests();
}

describe("connecting by link", () => {
  beforeEach(neverConnected);

  it("with an address: stores the connection, loads the projects and the status", async () => {
    const { token } = await fx.control.createToken();
    updateState({ rejected: [{ clientId: "x", type: "clock_in", at: "2026-01-06T08:00:00.000Z", reason: "y" }], tab: "settings" });
    await connectWithLink({ token, url: `${fx.server.url}/api/v1/` });
    const s = getState();
    expect(isConnected(s)).toBe(true);
    expect(s.baseUrl).toBe(fx.server.url);
    expect(s.apiKey).toMatch(/^hv_/);
    expect(await loadApiKey()).toBe(s.apiKey);
    expect(s).toMatchObject({ busy: false, error: null, online: true, rejected: [], tab: "clock", workLocations: null });
    expect(s.projects).toHaveLength(3);
    expect(s.clock?.status).toBe("out");
    expect(s.employee?.lastName).toBe("Mustermann");
    expect(stored("baseUrl")).toBe(fx.server.url);
    expect(stored("organization")).toEqual(s.organization);
    expect(stored("projects")).toEqual(s.projects);
    expect(stored("rejected")).toEqual([]);
    expect(stored("apiKey")).toBeUndefined();
    expect(await requestLines(fx.control)).toEqual(["POST /connect", "GET /projects", "GET /status"]);
    const connect = (await fx.control.requests())[0];
    expect(JSON.parse(connect.body ?? "")).toEqual({ token, deviceName: expect.stringMatching(/^Horvant Desktop \(/) });
    expect(connect.headers.authorization).toBeUndefined();
  });

  it.each([[null], [""]])("with url %j: uses the stored address", async (url) => {
    const { token } = await fx.control.createToken();
    updateState({ baseUrl: fx.server.url });
    await connectWithLink({ token, url });
    expect(isConnected()).toBe(true);
  });

  it.each([[null], [""]])("with url %j and no stored address: says so and sends nothing", async (url) => {
    await expect(connectWithLink({ token: "t".repeat(40), url })).rejects.toThrow();
    expect(getState().error).toBe("Der Verbindungslink enthält keine Server-Adresse. Trage den Server manuell ein.");
    expect(getState().busy).toBe(false);
    expect(await requestLines(fx.control)).toEqual([]);
  });

  it.each([["http://exa mple"], ["ftp://127.0.0.1:4201"], ["file:///etc/passwd"], ["javascript://%0aalert(1)"]])(
    "with an address that is not one: %j",
    async (url) => {
      updateState({ baseUrl: fx.server.url });
      await expect(connectWithLink({ token: "t".repeat(40), url })).rejects.toThrow();
      expect(getState()).toMatchObject({ error: "Server-Adresse ist keine gültige URL.", busy: false, apiKey: null });
      expect(await requestLines(fx.control)).toEqual([]);
    },
  );

  it("a used token fails with the server's text", async () => {
    const { token } = await fx.control.createToken();
    await connectWithLink({ token, url: fx.server.url });
    await expect(connectWithLink({ token, url: fx.server.url })).rejects.toThrow();
    expect(getState().error).toBe("Der Verbindungslink ist ungültig oder abgelaufen. Erzeuge in der Web-App einen neuen.");
  });

  it("keeps the address it called when the answer's address cannot be used", async () => {
    const status = (await fx.control.state()).status as { employee: unknown; organization: unknown };
    await fx.control.fault({
      kind: "respond",
      path: "/connect",
      status: 200,
      times: 1,
      body: { apiKey: demoApiKey, baseUrl: "mailto:x", employee: status.employee, organization: status.organization },
    });
    await connectWithLink({ token: "t".repeat(40), url: fx.server.url });
    expect(getState().baseUrl).toBe(fx.server.url);
    expect(getState().apiKey).toBe(demoApiKey);
    expect(isConnected()).toBe(true);
  });

  it("keeps the queue and the clock of an earlier connection", async () => {
    await freshPage(fx);
    updateState({ employee: ((await fx.control.state()).status as { employee: Employee }).employee });
    const [waiting] = pastPunches(1, ["clock_in"]);
    await addPunch(waiting);
    await fx.control.fault({ kind: "respond", path: "/status", status: 500 });
    const { token } = await fx.control.createToken();
    await connectWithLink({ token, url: fx.server.url });
    expect(getState().queue).toEqual([waiting]);
  });
});

describe("a link to another server or employee", () => {
  let other: ServerFixture;
  beforeAll(async () => {
    other = await startServer();
  });
  afterAll(async () => {
    await other.server.close();
  });

  /** Connected to the first server by link, with punches waiting for it. */
  async function connectedWithQueue(waiting: number): Promise<string> {
    await neverConnected();
    await other.control.reset();
    await connectWithLink({ token: (await fx.control.createToken()).token, url: fx.server.url });
    for (const punch of pastPunches(waiting, ["clock_in", "clock_out"])) await addPunch(punch);
    return getState().apiKey as string;
  }

  // Gives the connect's promise wrapped: returned bare, the caller would wait for the answer.
  async function linkToOther(): Promise<{ connecting: Promise<void> }> {
    const connecting = connectWithLink({ token: (await other.control.createToken()).token, url: other.server.url });
    await waitFor(() => getState().replaceQuestion !== null || !getState().busy, "the question");
    return { connecting };
  }

  it("asks first; until the user agrees, key, file and queue stay those of the first server", async () => {
    const firstKey = await connectedWithQueue(3);
    const { connecting } = await linkToOther();

    expect(getState().replaceQuestion).toEqual({
      by: "link",
      fromUrl: fx.server.url,
      fromName: "Erika Mustermann",
      toUrl: other.server.url,
      answerUrl: null,
      toName: "Erika Mustermann",
    });
    expect(getState()).toMatchObject({ baseUrl: fx.server.url, apiKey: firstKey, connected: true });
    expect(getState().queue).toHaveLength(3);
    expect(await loadApiKey()).toBe(firstKey);
    expect(stored("baseUrl")).toBe(fx.server.url);
    expect(stored("queue")).toHaveLength(3);

    answerReplaceQuestion(true);
    await connecting;
    expect(getState()).toMatchObject({ baseUrl: other.server.url, replaceQuestion: null, busy: false, error: null });
    expect(await loadApiKey()).toBe(getState().apiKey);
    expect(getState().apiKey).not.toBe(firstKey);
    // The first server's punches never go to the second one.
    expect(getState().queue).toEqual([]);
    expect(stored("queue")).toEqual([]);
    await syncQueue();
    expect(await syncBodies(other.control)).toEqual([]);
  });

  it("declined: nothing changes", async () => {
    const firstKey = await connectedWithQueue(2);
    const queue = getState().queue;
    const { connecting } = await linkToOther();
    answerReplaceQuestion(false);
    await connecting;
    expect(getState()).toMatchObject({ baseUrl: fx.server.url, apiKey: firstKey, queue, busy: false, error: null, replaceQuestion: null });
    expect(await loadApiKey()).toBe(firstKey);
    expect(stored("baseUrl")).toBe(fx.server.url);
    expect(stored("queue")).toEqual(queue);
  });

  it("asks for another employee on the same server", async () => {
    await connectedWithQueue(1);
    const status = (await fx.control.state()).status as { employee: Employee; organization: unknown };
    const someoneElse = { ...status.employee, id: "5b3e7c1a-2f4d-4e8a-9c61-0d2b7f9a1e02", firstName: "Jonas", lastName: "Beispiel" };
    await fx.control.fault({
      kind: "respond",
      path: "/connect",
      status: 200,
      times: 1,
      body: { apiKey: "hv_other", baseUrl: fx.server.url, employee: someoneElse, organization: status.organization },
    });
    const connecting = connectWithLink({ token: "t".repeat(40), url: fx.server.url });
    await waitFor(() => getState().replaceQuestion !== null, "the question");
    expect(getState().replaceQuestion).toMatchObject({ fromUrl: fx.server.url, toUrl: fx.server.url, answerUrl: null, toName: "Jonas Beispiel" });
    answerReplaceQuestion(false);
    await connecting;
    expect(getState().queue).toHaveLength(1);
  });

  it.each([
    ["connected, no punches waiting: asks", true, 0, true],
    ["access refused, punches waiting: asks", false, 2, true],
    ["access refused, no punches waiting: replaces at once", false, 0, false],
  ])("%s", async (_name, working, waiting, asks) => {
    await connectedWithQueue(waiting);
    updateState({ connected: working });
    const { connecting } = await linkToOther();
    expect(getState().replaceQuestion !== null).toBe(asks);
    answerReplaceQuestion(true);
    await connecting;
    expect(getState()).toMatchObject({ baseUrl: other.server.url, queue: [] });
  });

  it("a newer link's question answers the open one with no", async () => {
    const firstKey = await connectedWithQueue(1);
    const { connecting: first } = await linkToOther();
    const second = connectWithLink({ token: (await other.control.createToken()).token, url: other.server.url });
    await first;
    expect(getState().apiKey).toBe(firstKey);
    await waitFor(() => getState().replaceQuestion !== null, "the second question");
    answerReplaceQuestion(true);
    await second;
    expect(getState().baseUrl).toBe(other.server.url);
  });

  it("another server starts with no project chosen; a new link for the same one keeps the choice", async () => {
    await connectedWithQueue(0);
    const project = getState().projects[0].id;
    await updateSettings({ lastProjectId: project });
    await connectWithLink({ token: (await fx.control.createToken()).token, url: fx.server.url });
    expect(getState().settings.lastProjectId).toBe(project);

    const { connecting } = await linkToOther();
    answerReplaceQuestion(true);
    await connecting;
    expect(getState().baseUrl).toBe(other.server.url);
    expect(getState().settings.lastProjectId).toBeNull();
    expect(stored("settings")).toMatchObject({ lastProjectId: null });
  });

  /** The answer of the other server's connect names the first server and the same employee. */
  async function otherAnswersAsTheFirst(times: number): Promise<void> {
    const status = (await fx.control.state()).status as { employee: Employee; organization: unknown };
    await other.control.fault({
      kind: "respond",
      path: "/connect",
      status: 200,
      times,
      body: { apiKey: "hv_link_server", baseUrl: fx.server.url, employee: status.employee, organization: status.organization },
    });
  }

  it("a link that reached another address asks, even when its answer names this server and employee", async () => {
    const firstKey = await connectedWithQueue(2);
    const queue = getState().queue;
    await otherAnswersAsTheFirst(2);

    const { connecting } = await linkToOther();
    expect(getState().replaceQuestion).toEqual({
      by: "link",
      fromUrl: fx.server.url,
      fromName: "Erika Mustermann",
      toUrl: other.server.url,
      answerUrl: fx.server.url,
      toName: "Erika Mustermann",
    });
    expect(await loadApiKey()).toBe(firstKey);
    answerReplaceQuestion(false);
    await connecting;
    expect(getState()).toMatchObject({ baseUrl: fx.server.url, apiKey: firstKey, queue, busy: false, error: null });
    expect(await loadApiKey()).toBe(firstKey);
    expect(stored("queue")).toEqual(queue);

    // Agreed: the link server's key is kept, and the punches made with the first key are gone.
    await fx.control.clearRequests();
    const again = await linkToOther();
    answerReplaceQuestion(true);
    await again.connecting;
    expect(getState()).toMatchObject({ baseUrl: fx.server.url, apiKey: "hv_link_server", queue: [] });
    expect(stored("queue")).toEqual([]);
    await syncQueue();
    expect(await syncBodies(fx.control)).toEqual([]);
  });

  it.each([["link"], ["key"]] as const)(
    "while the stored key cannot be read, a %s for another server asks first",
    async (by) => {
      await connectedWithQueue(0);
      updateState({ apiKey: null, keyUnreadable: true });
      const connecting =
        by === "link"
          ? connectWithLink({ token: (await other.control.createToken()).token, url: other.server.url })
          : connectWithKey(other.server.url, demoApiKey);
      await waitFor(() => getState().replaceQuestion !== null || !getState().busy, "the question");
      expect(getState().replaceQuestion).toMatchObject({ by, fromUrl: fx.server.url, toUrl: other.server.url });
      answerReplaceQuestion(false);
      await connecting.catch(() => undefined);
      expect(getState()).toMatchObject({ baseUrl: fx.server.url, apiKey: null, keyUnreadable: true });
      expect(stored("baseUrl")).toBe(fx.server.url);
    },
  );

  it("a key typed for another server after a refusal asks first; nothing changes until the user agrees", async () => {
    const firstKey = await connectedWithQueue(2);
    const queue = getState().queue;
    updateState({ connected: false });

    const declined = connectWithKey(other.server.url, demoApiKey);
    await waitFor(() => getState().replaceQuestion !== null || !getState().busy, "the question");
    expect(getState().replaceQuestion).toEqual({
      by: "key",
      fromUrl: fx.server.url,
      fromName: "Erika Mustermann",
      toUrl: other.server.url,
      answerUrl: null,
      toName: "Erika Mustermann",
    });
    expect(getState()).toMatchObject({ baseUrl: fx.server.url, apiKey: firstKey, queue, busy: true });
    answerReplaceQuestion(false);
    expect(await declined).toBe(false);
    expect(getState()).toMatchObject({ baseUrl: fx.server.url, apiKey: firstKey, queue, connected: false, busy: false, error: null });
    expect(await loadApiKey()).toBe(firstKey);
    expect(stored("baseUrl")).toBe(fx.server.url);
    expect(stored("queue")).toEqual(queue);

    const agreed = connectWithKey(other.server.url, demoApiKey);
    await waitFor(() => getState().replaceQuestion !== null, "the question again");
    answerReplaceQuestion(true);
    expect(await agreed).toBe(true);
    expect(getState()).toMatchObject({ baseUrl: other.server.url, apiKey: demoApiKey, queue: [] });
    await syncQueue();
    expect(await syncBodies(other.control)).toEqual([]);
  });

  it("a key typed for the same server and employee after a refusal keeps the waiting punches without asking", async () => {
    await connectedWithQueue(2);
    const queue = getState().queue;
    updateState({ connected: false });
    await fx.control.addApiKey(demoApiKey);
    expect(await connectWithKey(fx.server.url, demoApiKey)).toBe(true);
    expect(getState()).toMatchObject({ baseUrl: fx.server.url, apiKey: demoApiKey, replaceQuestion: null, queue });
  });

});

describe("connecting by key", () => {
  beforeEach(neverConnected);

  it("trims the key, tests it with a status read and stores it", async () => {
    await connectWithKey(`  ${fx.server.url.replace("http://", "HTTP://")}/  `, `  ${demoApiKey}\n`);
    expect(getState()).toMatchObject({ baseUrl: fx.server.url, apiKey: demoApiKey, busy: false, error: null });
    expect(getState().clock?.status).toBe("out");
    expect(await loadApiKey()).toBe(demoApiKey);
    expect(await requestLines(fx.control)).toEqual(["GET /status", "GET /projects"]);
    expect((await fx.control.requests())[0].headers.authorization).toBe(`Bearer ${demoApiKey}`);
  });

  it.each([
    ["both blank", "  ", "  ", "Server-Adresse fehlt."],
    ["a blank key", "zeit.example", " ", "API-Key fehlt."],
    ["an address with a blank", "http://exa mple", "k", "Server-Adresse ist keine gültige URL."],
    ["an ftp address", "ftp://127.0.0.1:4201", "k", "Server-Adresse ist keine gültige URL."],
    ["a file address", "file:///etc/passwd", "k", "Server-Adresse ist keine gültige URL."],
  ])("%s", async (_name, url, key, text) => {
    await expect(connectWithKey(url, key)).rejects.toThrow(text);
    expect(getState()).toMatchObject({ error: text, busy: false, apiKey: null });
    expect(await requestLines(fx.control)).toEqual([]);
  });

  it("a refused key is not stored", async () => {
    await expect(connectWithKey(fx.server.url, "hv_wrong")).rejects.toThrow();
    expect(getState()).toMatchObject({ error: "API-Key ungültig oder widerrufen.", busy: false, apiKey: null });
    expect(await loadApiKey()).toBeNull();
    expect(stored("baseUrl")).toBeUndefined();
  });

  it("an unreachable server", async () => {
    const gone = await startServer();
    await gone.server.close();
    await expect(connectWithKey(gone.server.url, demoApiKey)).rejects.toThrow();
    expect(getState().error).toBe("Server nicht erreichbar. Prüfe die Adresse und die Verbindung.");
  });
});

describe("refused access", () => {
  beforeEach(() => freshPage(fx));

  it("a 401 turns the connection off; nothing more reaches the server until a new connect", async () => {
    await fx.control.revokeApiKeys();
    updateState({ error: "alt" });
    expect(await refreshStatus()).toBe(false);
    expect(getState()).toMatchObject({ connected: false, error: null, apiKey: demoApiKey });
    expect(getConnection()).toBeNull();
    await fx.control.clearRequests();
    await submitPunch("clock_in");
    expect(await refreshStatus()).toBe(false);
    await loadProjects();
    expect(await requestLines(fx.control)).toEqual([]);

    await fx.control.addApiKey(demoApiKey);
    await connectWithKey(fx.server.url, demoApiKey);
    expect(isConnected()).toBe(true);
  });

  it.each([
    ["no answer", { kind: "drop" }, { online: false, error: null, connected: true }],
    ["a server error", { kind: "respond", status: 500 }, { online: true, error: "Serverfehler (HTTP 500).", connected: true }],
  ] as const)("refreshStatus with %s", async (_name, fault, expected) => {
    await fx.control.fault({ ...fault, path: "/status", times: 1 });
    expect(await refreshStatus()).toBe(false);
    expect({ online: getState().online, error: getState().error, connected: getState().connected }).toEqual(expected);
  });

  it("loadProjects drops other failures silently and keeps the list", async () => {
    await loadProjects();
    const list = getState().projects;
    await fx.control.fault({ kind: "respond", path: "/projects", status: 500, times: 1 });
    await loadProjects();
    expect(getState().projects).toBe(list);
    expect(getState().error).toBeNull();
  });
});

describe("disconnect", () => {
  beforeEach(() => freshPage(fx));

  it("leaves the address and the look, and nothing else of the connection", async () => {
    await connectWithKey(fx.server.url, demoApiKey);
    updateState({ settings: { autostart: true, alwaysOnTop: true, lastProjectId: getState().projects[0].id, theme: "dark" } });
    await addPunch(pastPunches(1, ["clock_in"])[0]);
    updateState({ rejected: [{ clientId: "x", type: "clock_in", at: "2026-01-06T08:00:00.000Z", reason: "y" }], lastSyncAt: "x", clockOffsetSeconds: 400, tab: "today", error: "e" });

    await disconnect();
    const s = getState();
    expect(s).toMatchObject({
      baseUrl: fx.server.url,
      apiKey: null,
      connected: true,
      employee: null,
      organization: null,
      projects: [],
      workLocations: null,
      clock: null,
      queue: [],
      rejected: [],
      error: null,
      clockOffsetSeconds: null,
      lastSyncAt: null,
      tab: "clock",
      settings: { autostart: true, alwaysOnTop: true, lastProjectId: null, theme: "dark" },
      booted: true,
      online: true,
    });
    expect(isConnected()).toBe(false);
    expect(await loadApiKey()).toBeNull();
    const file = Object.fromEntries(["baseUrl", "employee", "organization", "projects", "queue", "settings", "clock", "rejected", "apiKey"].map((k) => [k, stored(k)]));
    expect(file).toEqual({
      baseUrl: fx.server.url,
      employee: null,
      organization: null,
      projects: [],
      queue: [],
      settings: { autostart: true, alwaysOnTop: true, lastProjectId: null, theme: "dark" },
      clock: null,
      rejected: [],
      apiKey: undefined,
    });
  });
});

describe("clock skew warning", () => {
  beforeEach(() => resetEngineForTests());
  it.each([
    [null, null],
    [300, null],
    [-300, null],
    [301, "Die Uhr dieses Geräts geht 5 Minuten nach. Stempelzeiten werden vom Server korrigiert."],
    [330, "Die Uhr dieses Geräts geht 6 Minuten nach. Stempelzeiten werden vom Server korrigiert."],
    [-330, "Die Uhr dieses Geräts geht 6 Minuten vor. Stempelzeiten werden vom Server korrigiert."],
    [-3629, "Die Uhr dieses Geräts geht 60 Minuten vor. Stempelzeiten werden vom Server korrigiert."],
  ])("offset %s", (offset, text) => {
    updateState({ clockOffsetSeconds: offset });
    expect(clockSkewWarning()).toBe(text);
  });
});
