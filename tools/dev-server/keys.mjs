// API keys and one-time connection tokens.
import { randomBytes } from "node:crypto";
import { demoApiKey, demoConnectionToken } from "./seed.mjs";

export function newToken() {
  return `hv_ct_${randomBytes(24).toString("hex")}`;
}

function newApiKey() {
  return `hv_${randomBytes(24).toString("hex")}`;
}

export class KeyRing {
  constructor() {
    this.apiKeys = new Map([[demoApiKey, "Demo"]]);
    // The demo token may be used again and again, so that the demo can reconnect at will.
    this.tokens = new Map([[demoConnectionToken, { reusable: true }]]);
  }

  isValid(apiKey) {
    return this.apiKeys.has(apiKey);
  }

  addApiKey(apiKey, deviceName = "Test") {
    this.apiKeys.set(apiKey, deviceName);
  }

  revokeAll() {
    this.apiKeys.clear();
  }

  addToken(token = newToken(), reusable = false) {
    this.tokens.set(token, { reusable });
    return token;
  }

  /** A new API key for a valid token, or null; a one-time token is gone afterwards. */
  redeemToken(token, deviceName) {
    const entry = this.tokens.get(token);
    if (!entry) return null;
    if (!entry.reusable) this.tokens.delete(token);
    const apiKey = newApiKey();
    this.apiKeys.set(apiKey, deviceName);
    return apiKey;
  }
}
