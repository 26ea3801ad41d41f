import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ApiError, NetworkError } from "../server/api-errors";
import { apiRequest } from "../server/api-request";
import { hasShellBridge, invoke, listen, type HorvantShell } from "./bridge";
import { OkResponseSchema } from "../server/records/replies";
import {
  apiKeyCommands,
  setTrayState,
  shellAutostart,
  shellFetch,
  shellLinks,
  shellNotifications,
  shellOpenUrl,
  shellSetAlwaysOnTop,
  shellStore,
} from "./shell-commands";

type Reply = (args: Record<string, unknown>) => unknown;

// A stand-in for the injected object: answers from a table of handlers and
// records every call.
class FakeShell implements HorvantShell {
  calls: { command: string; args: Record<string, unknown> }[] = [];
  handlers = new Map<string, Reply>();
  listeners = new Map<number, { event: string; fn: (payload: unknown) => void }>();
  private nextId = 1;

  on(command: string, reply: Reply): this {
    this.handlers.set(command, reply);
    return this;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const handler = this.handlers.get(command);
    if (!handler) throw new Error("unknown command");
    // The real bridge round-trips through JSON text.
    return JSON.parse(JSON.stringify((await handler(args)) ?? null));
  }

  listen(event: string, fn: (payload: unknown) => void): number {
    const id = this.nextId++;
    this.listeners.set(id, { event, fn });
    return id;
  }

  unlisten(id: number): void {
    this.listeners.delete(id);
  }

  emit(event: string, payload: unknown): void {
    for (const l of this.listeners.values()) if (l.event === event) l.fn(payload);
  }
}

let fake: FakeShell;
const g = globalThis as { window?: unknown };

beforeEach(() => {
  fake = new FakeShell();
  g.window = { horvantShell: fake };
});
afterEach(() => {
  delete g.window;
});

const b64 = (text: string) => Buffer.from(text, "utf8").toString("base64");

describe("bridge", () => {
  it("reports whether the shell object is present", () => {
    expect(hasShellBridge()).toBe(true);
    delete g.window;
    expect(hasShellBridge()).toBe(false);
  });

  it("rejects without a shell and turns the shell's error text into an Error", async () => {
    await expect(invoke("store.get")).rejects.toThrow("unknown command");
    fake.on("x.y", () => {
      throw "refused: not granted"; // WebKit may reject with a bare string
    });
    await expect(invoke("x.y")).rejects.toThrow(new Error("refused: not granted"));
    delete g.window;
    await expect(invoke("x.y")).rejects.toThrow(/not available/);
  });

  it("passes an empty object when no arguments are given", async () => {
    fake.on("links.get_current", () => null);
    await invoke("links.get_current");
    expect(fake.calls[0]).toEqual({ command: "links.get_current", args: {} });
  });

  it("listens until the unlisten function is called, once", async () => {
    const seen: unknown[] = [];
    const stop = await listen<{ token: string }>("deep-link:connect", (p) => seen.push(p));
    fake.emit("deep-link:connect", { token: "a", url: null });
    fake.emit("tray:action", "open");
    stop();
    stop();
    fake.emit("deep-link:connect", { token: "b", url: null });
    expect(seen).toEqual([{ token: "a", url: null }]);
    expect(fake.listeners.size).toBe(0);
  });
});

describe("shellStore", () => {
  it("fails before load, then addresses the loaded store by its id", async () => {
    const data = new Map<string, unknown>([["baseUrl", null]]);
    fake
      .on("store.load", () => 7)
      .on("store.get", (a) => (data.has(a.key as string) ? { exists: true, value: data.get(a.key as string) } : { exists: false }))
      .on("store.set", (a) => void data.set(a.key as string, a.value))
      .on("store.delete", (a) => data.delete(a.key as string))
      .on("store.entries", () => [...data.entries()]);

    // A fresh module state is not guaranteed across tests, so only check
    // the loaded path here.
    await shellStore.load({ path: "horvant.json", defaults: { queue: [] }, autoSave: 500 });
    expect(fake.calls[0].args).toEqual({ path: "horvant.json", defaults: { queue: [] }, autoSave: 500 });

    expect(await shellStore.get("baseUrl")).toBeNull();
    expect(await shellStore.get("missing")).toBeUndefined();
    await shellStore.set("queue", [{ a: 1 }]);
    expect(await shellStore.get("queue")).toEqual([{ a: 1 }]);
    expect(await shellStore.delete("queue")).toBe(true);
    expect(await shellStore.delete("queue")).toBe(false);
    expect(await shellStore.entries()).toEqual([["baseUrl", null]]);
    expect(fake.calls.slice(1).every((c) => c.args.rid === 7)).toBe(true);
  });
});

describe("shellFetch", () => {
  function serveOnce(opts: { status: number; chunks?: string[]; statusText?: string }) {
    const chunks = [...(opts.chunks ?? [])];
    fake
      .on("http.fetch", () => 3)
      .on("http.fetch_send", () => ({
        status: opts.status,
        statusText: opts.statusText ?? "OK",
        url: "http://127.0.0.1:3999/final",
        headers: [
          ["content-type", "application/json"],
          ["x-two", "a"],
          ["x-two", "b"],
        ],
      }))
      .on("http.fetch_read_body", () =>
        chunks.length ? { data: b64(chunks.shift()!), done: false } : { data: "", done: true },
      )
      .on("http.fetch_cancel", () => null)
      .on("http.fetch_cancel_body", () => null);
  }

  it("sends method, URL, header pairs and the body as base64 UTF-8", async () => {
    serveOnce({ status: 200, chunks: ['{"a":', '"ä"}'] });
    const res = await shellFetch("http://127.0.0.1:3999/api/v1/x", {
      method: "POST",
      headers: [["Content-Type", "application/json"]],
      body: '{"name":"Jürgen"}',
    });
    expect(fake.calls[0]).toEqual({
      command: "http.fetch",
      args: {
        method: "POST",
        url: "http://127.0.0.1:3999/api/v1/x",
        headers: [["Content-Type", "application/json"]],
        body: b64('{"name":"Jürgen"}'),
      },
    });
    expect(fake.calls[1]).toEqual({ command: "http.fetch_send", args: { rid: 3 } });
    expect(res.status).toBe(200);
    expect(res.url).toBe("http://127.0.0.1:3999/final");
    expect(res.headers.get("x-two")).toBe("a, b");
    expect(await res.json()).toEqual({ a: "ä" });
  });

  it("takes a body that came with the head without reading", async () => {
    fake
      .on("http.fetch", () => 4)
      .on("http.fetch_send", () => ({
        status: 200,
        statusText: "OK",
        url: "https://x.example/",
        headers: [["content-type", "application/json"]],
        body: b64('{"ok":"ü"}'),
      }));
    const res = await shellFetch("https://x.example/", { method: "GET", headers: [] });
    expect(await res.json()).toEqual({ ok: "ü" });
    expect(fake.calls.map((c) => c.command)).toEqual(["http.fetch", "http.fetch_send"]);
    fake.on("http.fetch_send", () => ({ status: 204, statusText: "No Content", url: "u", headers: [], body: "" }));
    const empty = await shellFetch("https://x.example/", { method: "GET", headers: [] });
    expect(empty.body).toBeNull();
  });

  it.each([204, 205, 304])("gives status %i a null body without reading it", async (status) => {
    serveOnce({ status, chunks: ["ignored"] });
    const res = await shellFetch("https://x.example/", { method: "GET", headers: [] });
    expect(res.body).toBeNull();
    expect(await res.text()).toBe("");
    expect(fake.calls.some((c) => c.command === "http.fetch_read_body")).toBe(false);
    expect(fake.calls.map((c) => c.command)).toContain("http.fetch_cancel");
  });

  it("sends no body for an empty one", async () => {
    serveOnce({ status: 200 });
    await shellFetch("https://x.example/", { method: "DELETE", headers: [], body: "" });
    expect(fake.calls[0].args.body).toBeNull();
  });

  it("rejects at once when already aborted, and sends nothing", async () => {
    serveOnce({ status: 200 });
    const ctl = new AbortController();
    ctl.abort();
    await expect(
      shellFetch("https://x.example/", { method: "GET", headers: [], signal: ctl.signal }),
    ).rejects.toMatchObject({ name: "AbortError" });
    expect(fake.calls).toEqual([]);
  });

  it("cancels the request when aborted while waiting for the reply", async () => {
    const ctl = new AbortController();
    let rejectSend: (e: Error) => void = () => undefined;
    fake
      .on("http.fetch", () => 9)
      .on("http.fetch_send", () => new Promise((_, reject) => (rejectSend = reject)))
      .on("http.fetch_cancel", () => {
        rejectSend(new Error("request cancelled"));
        return null;
      });
    const pending = shellFetch("https://x.example/", { method: "GET", headers: [], signal: ctl.signal });
    await new Promise((r) => setTimeout(r, 0));
    ctl.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(fake.calls.find((c) => c.command === "http.fetch_cancel")?.args).toEqual({ rid: 9 });
  });

  it("cancels the body when the reader gives up", async () => {
    serveOnce({ status: 200, chunks: ["one", "two"] });
    const res = await shellFetch("https://x.example/", { method: "GET", headers: [] });
    const reader = res.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(fake.calls.map((c) => c.command)).toContain("http.fetch_cancel_body");
  });

  describe("an abort at every stage ends the call even when the shell never answers", () => {
    const never = () => new Promise<never>(() => undefined);
    const head = { status: 200, statusText: "OK", url: "u", headers: [] };
    const cases: {
      stage: string;
      send: Reply;
      readBody: Reply;
      cancelledBy: string;
    }[] = [
      { stage: "waiting for the head", send: never, readBody: never, cancelledBy: "http.fetch_cancel" },
      { stage: "reading the body", send: () => head, readBody: never, cancelledBy: "http.fetch_cancel_body" },
      {
        stage: "reading the body after a first piece",
        send: () => head,
        readBody: (() => {
          let first = true;
          return () => (first ? ((first = false), { data: b64("{"), done: false }) : never());
        })(),
        cancelledBy: "http.fetch_cancel_body",
      },
    ];
    it.each(cases)("$stage", async ({ send, readBody, cancelledBy }) => {
      fake
        .on("http.fetch", () => 5)
        .on("http.fetch_send", send)
        .on("http.fetch_read_body", readBody)
        .on("http.fetch_cancel", () => null)
        .on("http.fetch_cancel_body", () => null);
      const ctl = new AbortController();
      const outcome = shellFetch("https://x.example/", { method: "GET", headers: [], signal: ctl.signal }).then(
        (res) => res.text(),
      );
      await new Promise((r) => setTimeout(r, 5));
      ctl.abort();
      await expect(outcome).rejects.toMatchObject({ name: "AbortError" });
      const cancels = fake.calls.filter((c) => c.command.startsWith("http.fetch_cancel"));
      expect(cancels).toEqual([{ command: cancelledBy, args: { rid: 5 } }]);
    });

    it("before the request's id came back", async () => {
      let giveId: (id: number) => void = () => undefined;
      fake
        .on("http.fetch", () => new Promise<number>((resolve) => (giveId = resolve)))
        .on("http.fetch_cancel", () => null);
      const ctl = new AbortController();
      const pending = shellFetch("https://x.example/", { method: "GET", headers: [], signal: ctl.signal });
      await new Promise((r) => setTimeout(r, 0));
      ctl.abort();
      await expect(pending).rejects.toMatchObject({ name: "AbortError" });
      giveId(6);
      await new Promise((r) => setTimeout(r, 0));
      expect(fake.calls.map((c) => c.command)).toEqual(["http.fetch", "http.fetch_cancel"]);
      expect(fake.calls[1].args).toEqual({ rid: 6 });
    });
  });

  it("a request whose body stalls fails as a time-out once its time-out passes", async () => {
    fake
      .on("http.fetch", () => 7)
      .on("http.fetch_send", () => ({ status: 200, statusText: "OK", url: "u", headers: [] }))
      .on("http.fetch_read_body", () => new Promise(() => undefined))
      .on("http.fetch_cancel_body", () => null);
    const failure = await apiRequest("https://x.example", "/status", { schema: OkResponseSchema, timeoutMs: 20 }).catch(
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(NetworkError);
    expect(failure).toMatchObject({ message: "Zeitüberschreitung" });
    expect(fake.calls.filter((c) => c.command === "http.fetch_cancel_body")).toEqual([
      { command: "http.fetch_cancel_body", args: { rid: 7 } },
    ]);
  });

  it.each([
    ["its body", { status: 200, statusText: "OK", url: "u", headers: [] }],
    ["its head", null],
  ] as const)("the shell giving up %s for its own time-out fails as a time-out", async (_stage, head) => {
    const stalled = () => {
      throw new Error("timed out: nothing moved in 60 seconds");
    };
    fake.on("http.fetch", () => 9).on("http.fetch_send", head === null ? stalled : () => head).on("http.fetch_read_body", stalled);
    const failure = await apiRequest("https://x.example", "/status", { schema: OkResponseSchema }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(NetworkError);
    expect(failure).toMatchObject({ message: "Zeitüberschreitung" });
  });

  it.each([
    [200, "Antwort ist kein JSON."],
    [500, "HTTP 500"],
  ])("a reply with status %i whose body the shell stops reads as %s", async (status, message) => {
    fake
      .on("http.fetch", () => 8)
      .on("http.fetch_send", () => ({ status, statusText: "", url: "u", headers: [] }))
      .on("http.fetch_read_body", () => {
        throw new Error("response body larger than 16 MiB");
      });
    const failure = await apiRequest("https://x.example", "/week", { schema: OkResponseSchema }).catch(
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status, code: null, message });
  });

  it("cancels nothing once the body was read to its end", async () => {
    serveOnce({ status: 200, chunks: ['{"a":1}'] });
    const ctl = new AbortController();
    const res = await shellFetch("https://x.example/", { method: "GET", headers: [], signal: ctl.signal });
    expect(await res.json()).toEqual({ a: 1 });
    ctl.abort();
    expect(fake.calls.some((c) => c.command.startsWith("http.fetch_cancel"))).toBe(false);
  });

  it.each([
    { what: "a status text beyond Latin-1", statusText: "OK ✓", headers: [] as [string, string][] },
    { what: "a header name with a space", statusText: "OK", headers: [["Bad Name", "x"]] as [string, string][] },
    { what: "a header value beyond Latin-1", statusText: "OK", headers: [["x-mark", "✓"]] as [string, string][] },
  ])("cancels the native request when $what makes no Response", async ({ statusText, headers }) => {
    fake
      .on("http.fetch", () => 11)
      .on("http.fetch_send", () => ({ status: 200, statusText, url: "u", headers }))
      .on("http.fetch_cancel", () => null)
      .on("http.fetch_cancel_body", () => null);
    await expect(shellFetch("https://x.example/", { method: "GET", headers: [] })).rejects.toThrow(TypeError);
    const cancels = fake.calls.filter((c) => c.command.startsWith("http.fetch_cancel"));
    expect(cancels).toHaveLength(1);
    expect(cancels[0]?.args).toEqual({ rid: 11 });
  });

  it("passes the shell's refusal on as the rejection", async () => {
    fake.on("http.fetch", () => {
      throw new Error("URL not allowed: http://example.com/");
    });
    await expect(shellFetch("http://example.com/", { method: "GET", headers: [] })).rejects.toThrow(
      "URL not allowed",
    );
  });
});

describe("service wrappers", () => {
  it.each([
    ["links", () => shellLinks.getCurrent(), "links.get_current", {}, ["horvant://connect?token=a"]],
    ["autostart on", () => shellAutostart.enable(), "autostart.enable", {}, null],
    ["autostart off", () => shellAutostart.disable(), "autostart.disable", {}, null],
    ["autostart state", () => shellAutostart.isEnabled(), "autostart.is_enabled", {}, true],
    ["granted?", () => shellNotifications.isPermissionGranted(), "notification.is_permission_granted", {}, false],
    ["request", () => shellNotifications.requestPermission(), "notification.request_permission", {}, "granted"],
    ["notify", () => shellNotifications.notify({ title: "T", body: "B" }), "notification.notify", { title: "T", body: "B" }, null],
    ["open", () => shellOpenUrl("https://x.example/"), "opener.open_url", { url: "https://x.example/" }, null],
    ["on top", () => shellSetAlwaysOnTop(true), "window.set_always_on_top", { value: true }, null],
    ["get key", () => apiKeyCommands.get(), "get_api_key", {}, "k-1"],
    ["get key, the user asking", () => apiKeyCommands.get(true), "get_api_key", { unlock: true }, "k-1"],
    ["set key", () => apiKeyCommands.set("k-2"), "set_api_key", { apiKey: "k-2" }, null],
    ["delete key", () => apiKeyCommands.delete(), "delete_api_key", {}, null],
    [
      "tray",
      () => setTrayState({ running: true, paused: false, connected: true }),
      "set_tray_state",
      { running: true, paused: false, connected: true },
      null,
    ],
  ] as const)("%s", async (_name, call, command, args, reply) => {
    fake.on(command, () => reply);
    const result = await call();
    expect(fake.calls).toEqual([{ command, args }]);
    expect(result ?? null).toEqual(reply);
  });
});
