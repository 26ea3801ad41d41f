// Records as the dev server serves them, and the same records with odd values put in their
// place: the browser tests of what screens make of a server's data.
import { assert, devServerUrl } from "./harness.mjs";

export async function served(session, path) {
  const reply = await fetch(`${devServerUrl}/api/v1${path}`, { headers: { Authorization: `Bearer ${session.apiKey}` } });
  assert(reply.ok, `${path} answered ${reply.status}`);
  return reply.json();
}

/** The next `times` answers (all, without) to `method path` are `body` with status 200. */
export function answerWith(session, method, path, body, times) {
  return session.control.fault({ kind: "respond", path, method, status: 200, body, ...(times ? { times } : {}) });
}

/** The dev server's sessions of a date, as its control surface lists them. */
export async function sessionsOn(session, date) {
  return (await session.control.state()).sessions.filter((s) => s.date === date);
}

/**
 * Whether anything scrolls sideways: the page itself, or any element that scrolls. Gives
 * what does, with its sizes, so that a failure says where.
 */
export function sidewaysScrollers(page) {
  return page.evaluate(() => {
    const found = [];
    const root = document.documentElement;
    if (root.scrollWidth > window.innerWidth) found.push(`the page: ${root.scrollWidth} > ${window.innerWidth}`);
    for (const el of document.querySelectorAll("body *")) {
      const overflow = getComputedStyle(el).overflowX;
      if ((overflow === "auto" || overflow === "scroll") && el.scrollWidth > el.clientWidth + 1) {
        const name = el.getAttribute("aria-label") ?? el.getAttribute("role") ?? el.tagName.toLowerCase();
        found.push(`${name} (${el.className.slice(0, 60)}): ${el.scrollWidth} > ${el.clientWidth}`);
      }
    }
    return found;
  });
}
