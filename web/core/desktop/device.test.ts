import { describe, expect, it } from "vitest";
import { makeDeviceName, newUuid, platformFromUserAgent, uuidFromRandomBytes } from "./device";

describe("device facts", () => {
  it.each([
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8)", 5, "android"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", 5, "ios"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", 5, "ios"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", 0, "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 0, "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64)", 0, "linux"],
    ["", 0, "linux"],
  ] as const)("%s with %s touch points is %s", (ua, touch, expected) => {
    expect(platformFromUserAgent(ua, touch)).toBe(expected);
  });

  it("names this desktop device", () => {
    expect(makeDeviceName()).toMatch(/^Horvant Desktop \((Linux|macOS|Windows)\)$/);
  });

  it("makes version-4 UUIDs, also without the platform's own function", () => {
    const pattern = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    expect(newUuid()).toMatch(pattern);
    expect(uuidFromRandomBytes(new Uint8Array(16).fill(0xff))).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    expect(uuidFromRandomBytes(new Uint8Array(16))).toBe("00000000-0000-4000-8000-000000000000");
    const ids = new Set(Array.from({ length: 1000 }, () => uuidFromRandomBytes(crypto.getRandomValues(new Uint8Array(16)))));
    expect(ids.size).toBe(1000);
    for (const id of ids) expect(id).toMatch(pattern);
  });
});
