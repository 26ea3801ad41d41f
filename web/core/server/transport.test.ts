import { afterEach, describe, expect, it, vi } from "vitest";

const shellFetch = vi.fn(async () => new Response("{}", { status: 200 }));
const hasShellBridge = vi.fn(() => false);
vi.mock("../desktop/shell-commands", () => ({ shellFetch }));
vi.mock("../desktop/bridge", () => ({ hasShellBridge }));

const { transportFetch } = await import("./transport");

describe("transportFetch", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    shellFetch.mockClear();
  });

  const request = () => ({
    method: "POST",
    headers: [
      ["Accept", "application/json"],
      ["Content-Type", "application/json"],
    ] as [string, string][],
    body: '{"a":1}',
    signal: new AbortController().signal,
  });

  it("goes through the shell's HTTP client inside the shell", async () => {
    hasShellBridge.mockReturnValue(true);
    const browserFetch = vi.fn();
    vi.stubGlobal("fetch", browserFetch);
    const sent = request();
    await transportFetch("http://127.0.0.1:3999/api/v1/punches", sent);
    expect(shellFetch).toHaveBeenCalledWith("http://127.0.0.1:3999/api/v1/punches", sent);
    expect(browserFetch).not.toHaveBeenCalled();
  });

  it("uses the browser's fetch with the same arguments outside the shell", async () => {
    hasShellBridge.mockReturnValue(false);
    const browserFetch = vi.fn(async () => new Response(null, { status: 204 }));
    vi.stubGlobal("fetch", browserFetch);
    const sent = request();
    await transportFetch("https://zeit.example.com/api/v1/sync", sent);
    expect(shellFetch).not.toHaveBeenCalled();
    expect(browserFetch).toHaveBeenCalledWith("https://zeit.example.com/api/v1/sync", {
      method: "POST",
      headers: sent.headers,
      body: sent.body,
      signal: sent.signal,
    });
  });
});
