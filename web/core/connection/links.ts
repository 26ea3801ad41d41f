import { listen } from "../desktop/bridge";
import { isNativeShell } from "../desktop/device";
import { shellLinks } from "../desktop/shell-commands";

/** A connection link: the one-time token and the server address it names (or null). */
export interface ConnectLink {
  token: string;
  url: string | null;
}

/** Tokens already handed on in this page's life; each leads to one connect at most. */
export const seenLinkTokens: Set<string> = new Set();

export function parseConnectLink(text: string): ConnectLink | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== "horvant:") return null;
  const host = url.hostname !== "" ? url.hostname : (url.pathname.replace(/^\/+/, "").split("/")[0] ?? "");
  if (host !== "connect") return null;
  const token = url.searchParams.get("token");
  if (token === null || token === "") return null;
  return { token, url: url.searchParams.get("url") };
}

function asLink(payload: unknown): ConnectLink | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { token, url } = payload as { token?: unknown; url?: unknown };
  if (typeof token !== "string") return null;
  return { token, url: typeof url === "string" ? url : null };
}

/**
 * Hands each new link token to the handler once: links present at start, then
 * those the shell reports later. Gives the function that stops the listening.
 */
export async function startDeepLinkIntake(handler: (link: ConnectLink) => void): Promise<() => void> {
  const handOn = (link: ConnectLink | null) => {
    if (link === null || link.token === "" || seenLinkTokens.has(link.token)) return;
    seenLinkTokens.add(link.token);
    handler(link);
  };

  if (!isNativeShell) {
    if (typeof location !== "undefined") {
      const query = new URLSearchParams(location.search);
      const token = query.get("token");
      if (token !== null) handOn({ token, url: query.get("url") });
    }
    return () => undefined;
  }

  try {
    const present = await shellLinks.getCurrent();
    for (const text of present ?? []) {
      if (typeof text === "string") handOn(parseConnectLink(text));
    }
  } catch (failure) {
    console.warn("deep-link getCurrent fehlgeschlagen", failure);
  }
  return listen<unknown>("deep-link:connect", (payload) => handOn(asLink(payload)));
}
