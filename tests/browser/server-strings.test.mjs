// Strings from the server in the page: a right-to-left override stays inside its own
// string, and an unbroken text of 100 kB wraps inside its box.
import { randomUUID } from "node:crypto";
import { assert, connect, devServerUrl, runCases, waitFor } from "./harness.mjs";

async function status(session) {
  const reply = await fetch(`${devServerUrl}/api/v1/status`, { headers: { Authorization: `Bearer ${session.apiKey}` } });
  assert(reply.ok, `status answered ${reply.status}`);
  return reply.json();
}

/** The left edges of the characters of `word` where the header shows it, in reading order. */
function headerLefts(page, word) {
  return page.evaluate((word) => {
    const walker = document.createTreeWalker(document.querySelector("header"), NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(word);
      if (at < 0) continue;
      return [...word].map((_, i) => {
        const range = document.createRange();
        range.setStart(node, at + i);
        range.setEnd(node, at + i + 1);
        return range.getBoundingClientRect().left;
      });
    }
    return null;
  }, word);
}

async function overrideInTheOrganisationsName(session) {
  const { page, control } = session;
  const real = await status(session);
  const organization = { ...real.organization, name: `Firma \u202e GmbH` };
  await control.fault({ kind: "respond", path: "/status", method: "GET", status: 200, body: { ...real, organization } });
  await connect(session);
  const name = real.employee.lastName;
  const lefts = await waitFor(() => headerLefts(page, name), { what: `${name} in the header` });
  assert(
    lefts.every((left, i) => i === 0 || left > lefts[i - 1]),
    `${name} reads left to right beside the organisation's override: ${JSON.stringify(lefts)}`,
  );
  const text = await page.locator("header").textContent();
  assert(text.includes(`${real.employee.firstName} ${name}`), `the header names the employee: ${text}`);
}

/** Right edges of the element and of its content stay inside the window. */
function staysInside(locator) {
  return locator.evaluate((box) => ({
    fits: box.scrollWidth <= box.clientWidth && box.getBoundingClientRect().right <= window.innerWidth,
    page: document.documentElement.scrollWidth <= window.innerWidth,
    sizes: [box.scrollWidth, box.clientWidth, box.getBoundingClientRect().right, window.innerWidth],
  }));
}

async function longRefusalReason(session) {
  const { page, control } = session;
  await connect(session);
  await page.getByRole("button", { name: "Einstempeln" }).waitFor();
  const reason = "x".repeat(100_000);
  const result = { clientId: randomUUID(), punchId: null, applied: false, duplicate: false, rejectReason: reason, correctedAt: null };
  await control.fault({ kind: "respond", path: "/punches", method: "POST", status: 200, body: { result, status: await status(session) } });
  await page.getByRole("button", { name: "Einstempeln" }).click();

  const notice = page.getByRole("alert").filter({ hasText: "Stempelung abgelehnt" });
  await notice.waitFor();
  const onClock = await staysInside(notice);
  assert(onClock.fits && onClock.page, `the clock screen's notice wraps the reason: ${JSON.stringify(onClock)}`);

  await page.getByRole("button", { name: "Heute", exact: true }).click();
  const row = page.locator("section", { hasText: "Abgelehnte Stempelungen" }).getByRole("listitem").first();
  await row.waitFor();
  const onToday = await staysInside(row);
  assert(onToday.fits && onToday.page, `the list of refusals wraps the reason: ${JSON.stringify(onToday)}`);
}

await runCases([
  { name: "an override in the organisation's name does not turn the employee's name around", run: overrideInTheOrganisationsName },
  { name: "a refusal reason of 100 kB without a break wraps inside its box", run: longRefusalReason },
]);
