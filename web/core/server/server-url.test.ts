import { describe, expect, it } from "vitest";
import { normalizeServerUrl } from "./api";

describe("normalizeServerUrl", () => {
  it.each([
    ["zeit.example.com", "https://zeit.example.com"],
    ["  zeit.example.com \n", "https://zeit.example.com"],
    ["https://zeit.example.com/", "https://zeit.example.com"],
    ["https://zeit.example.com/api/v1", "https://zeit.example.com"],
    ["https://zeit.example.com/api/v1/", "https://zeit.example.com"],
    ["https://zeit.example.com/api/v1///", "https://zeit.example.com"],
    ["https://zeit.example.com/API/V1", "https://zeit.example.com/API/V1"],
    ["https://zeit.example.com/api/v1/api/v1", "https://zeit.example.com/api/v1"],
    ["https://zeit.example.com/zeit/", "https://zeit.example.com/zeit"],
    ["https://zeit.example.com/zeit/api/v1", "https://zeit.example.com/zeit"],
    ["https://zeit.example.com//api/v1", "https://zeit.example.com"],
    ["https://zeit.example.com/api/v1?x=1", "https://zeit.example.com"],
    ["https://zeit.example.com/zeit/api/v1/#frag", "https://zeit.example.com/zeit"],
    ["https://user@zeit.example.com/api/v1", "https://zeit.example.com"],
    ["HTTP://Zeit.Example.COM:8080/", "http://zeit.example.com:8080"],
    ["HtTpS://zeit.example.com", "https://zeit.example.com"],
    ["http://127.0.0.1:3999", "http://127.0.0.1:3999"],
    ["https://zeit.example.com:443", "https://zeit.example.com"],
    ["http://zeit.example.com:80/x", "http://zeit.example.com/x"],
    ["https://user:secret@zeit.example.com/a?b=1#c", "https://zeit.example.com/a"],
    ["https://zeit.example.com?x=1", "https://zeit.example.com"],
    ["https://zeit.example.com/#frag", "https://zeit.example.com"],
    ["https://bücher.example/", "https://xn--bcher-kva.example"],
    ["https://zeit.example.com/a b", "https://zeit.example.com/a%20b"],
    ["localhost:3999", "https://localhost:3999"],
    ["zeit.example.com:8443/zeit", "https://zeit.example.com:8443/zeit"],
    ["zeit.example.com:8443?x", "https://zeit.example.com:8443"],
  ])("%j → %j", (input, expected) => {
    expect(normalizeServerUrl(input)).toBe(expected);
  });

  it.each([
    ["", "Server-Adresse fehlt."],
    ["   \t\n", "Server-Adresse fehlt."],
    ["\u00a0\u2003", "Server-Adresse fehlt."],
    ["my host", "Server-Adresse ist keine gültige URL."],
    ["https://exa mple.com", "Server-Adresse ist keine gültige URL."],
    ["https://[::1", "Server-Adresse ist keine gültige URL."],
    ["https://", "Server-Adresse ist keine gültige URL."],
    // Another scheme is not a server address (it must not become a host named after it).
    ["ftp://127.0.0.1:4201", "Server-Adresse ist keine gültige URL."],
    ["FTP://127.0.0.1:4201", "Server-Adresse ist keine gültige URL."],
    ["file:///etc/passwd", "Server-Adresse ist keine gültige URL."],
    ["javascript://%0aalert(1)", "Server-Adresse ist keine gültige URL."],
    ["javascript:alert(1)", "Server-Adresse ist keine gültige URL."],
    ["mailto:chef@zeit.example.com", "Server-Adresse ist keine gültige URL."],
    ["data:text/html,x", "Server-Adresse ist keine gültige URL."],
    ["wss://zeit.example.com", "Server-Adresse ist keine gültige URL."],
    ["horvant://connect?token=x", "Server-Adresse ist keine gültige URL."],
  ])("%j fails with %j", (input, message) => {
    expect(() => normalizeServerUrl(input)).toThrowError(new Error(message));
  });

  it("fails with a plain error, not a server failure kind", () => {
    let caught: unknown;
    try {
      normalizeServerUrl("");
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(Error);
    expect((caught as Error).name).toBe("Error");
  });
});
