import { hasShellBridge } from "./bridge";

export type DevicePlatform = "android" | "ios" | "macos" | "windows" | "linux";

export const platformLabels: Readonly<Record<DevicePlatform, string>> = {
  macos: "macOS",
  windows: "Windows",
  linux: "Linux",
  android: "Android",
  ios: "iOS",
};

/** True when the shell injected its bridge object before this script ran. */
export const isNativeShell: boolean = typeof window !== "undefined" && hasShellBridge();

function buildPlatformName(): string {
  const env = (import.meta as { env?: Record<string, unknown> }).env;
  const value = env?.VITE_HORVANT_PLATFORM;
  return typeof value === "string" ? value : "";
}

function platformFromName(name: string): DevicePlatform | null {
  const n = name.toLowerCase();
  if (n.includes("android")) return "android";
  if (n.includes("ios")) return "ios";
  if (n.includes("darwin") || n.includes("macos")) return "macos";
  if (n.includes("windows")) return "windows";
  return null;
}

/** Platform from the user agent; `maxTouchPoints` tells an iPad that reports itself as a Mac. */
export function platformFromUserAgent(userAgent: string, maxTouchPoints: number): DevicePlatform {
  const ua = userAgent.toLowerCase();
  if (ua.includes("android")) return "android";
  if (ua.includes("iphone") || ua.includes("ipad") || ua.includes("ipod")) return "ios";
  if (ua.includes("mac") && maxTouchPoints > 1) return "ios";
  if (ua.includes("mac")) return "macos";
  if (ua.includes("windows")) return "windows";
  return "linux";
}

export function detectPlatform(): DevicePlatform {
  const fixed = platformFromName(buildPlatformName());
  if (fixed) return fixed;
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  return platformFromUserAgent(nav?.userAgent ?? "", nav?.maxTouchPoints ?? 0);
}

export function isMobilePlatform(): boolean {
  const p = detectPlatform();
  return p === "android" || p === "ios";
}

export const isMobile: boolean = typeof window !== "undefined" && isMobilePlatform();

export function makeDeviceName(): string {
  const p = detectPlatform();
  const kind = p === "android" || p === "ios" ? "Horvant Mobil" : "Horvant Desktop";
  return `${kind} (${platformLabels[p]})`;
}

/** A version-4 UUID built from 16 random bytes. */
export function uuidFromRandomBytes(bytes: Uint8Array): string {
  const b = Uint8Array.from(bytes.subarray(0, 16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function newUuid(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === "function") return c.randomUUID();
  return uuidFromRandomBytes(c.getRandomValues(new Uint8Array(16)));
}
