// Strings from the server in the page: a right-to-left override stays inside its own
// string, and an unbroken text of 100 kB wraps inside its box.
import { randomUUID } from "node:crypto";
import { assert, connect, devServerUrl, runCases, waitFor } from "./harness.mjs";
import { dayTile, longDate, openToday, todayInZone } from "./today-helpers.mjs";

async function served(session, path) {
  const reply = await fetch(`${devServerUrl}/api/v1${path}`, { headers: { Authorization: `Bearer ${session.apiKey}` } });
  assert(reply.ok, `${path} answered ${reply.status}`);
  return reply.json();
}

const status = (session) => served(session, "/status");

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

const override = "\u202e";

/** Left edges of the characters of `word` inside `scope`, in reading order; null while it is not shown. */
function lefts(page, scope, word) {
  return page.evaluate(
    ([scope, word]) => {
      for (const root of document.querySelectorAll(scope)) {
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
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
      }
      return null;
    },
    [scope, word],
  );
}

/**
 * Whether `text` is alone in its direction: the nearest element around it that isolates
 * (a bdi, or a block, which the browser isolates too) holds that text and nothing else.
 */
function isolated(page, text) {
  return page.evaluate((text) => {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.data.includes(text)) continue;
      for (let el = node.parentElement; el && el !== document.body; el = el.parentElement) {
        if (["isolate", "isolate-override", "plaintext"].includes(getComputedStyle(el).unicodeBidi)) {
          return el.textContent === text;
        }
      }
      return false;
    }
    return null;
  }, text);
}

/**
 * Each server string with an unclosed override where the page shows it: the string is isolated,
 * and where our own text or another server string stands beside it, that one still reads left to right.
 */
async function checkIsolation(page, rows) {
  for (const { what, text, scope, word } of rows) {
    const isolatedNow = await waitFor(async () => (await isolated(page, text)) ?? false, { what: `${what} in its own direction` }).catch(
      () => false,
    );
    assert(isolatedNow, `${what} sits in its own direction`);
    if (!word) continue;
    const at = await waitFor(() => lefts(page, scope, word), { what: `${word} beside ${what}` });
    assert(at.every((left, i) => i === 0 || left > at[i - 1]), `${word} beside ${what} reads left to right: ${JSON.stringify(at)}`);
  }
}

async function overrideInTheEmployeesFirstName(session) {
  const { page, control } = session;
  const real = await status(session);
  const employee = { ...real.employee, firstName: `Erika${override}` };
  await control.fault({ kind: "respond", path: "/status", method: "GET", status: 200, body: { ...real, employee } });
  await connect(session);
  const last = real.employee.lastName;
  await checkIsolation(page, [{ what: "the first name in the header", text: employee.firstName, scope: "header", word: last }]);
  await page.getByRole("button", { name: "Einstellungen", exact: true }).click();
  await page.getByText("Angemeldet als").waitFor();
  await checkIsolation(page, [{ what: "the first name under Angemeldet als", text: employee.firstName, scope: "dd", word: last }]);
}

async function overridesOfTheWeekAndTheDay(session) {
  const { page, control } = session;
  const today = todayInZone();
  const week = await served(session, `/week?date=${today}`);
  const days = week.days.map((day, i) =>
    i === 0 ? { ...day, holiday: { name: `Fest${override}`, fraction: 1 } } : i === 1 ? { ...day, holiday: { name: "Neujahr", fraction: 1 } } : day,
  );
  await control.fault({ kind: "respond", path: "/week", method: "GET", status: 200, body: { ...week, days } });
  const day = await served(session, `/day?date=${today}`);
  const lock = `Gesperrt${override} vom Team`;
  const createMessage = `Antrag${override} nötig`;
  await control.fault({
    kind: "respond",
    path: "/day",
    method: "GET",
    status: 200,
    body: { ...day, lock: { kind: "approved", message: lock }, policy: { ...day.policy, create: { allowed: "request", message: createMessage } } },
  });
  const inside = `07:00\u201312:00${override}`;
  await control.fault({
    kind: "respond",
    path: "/sessions",
    method: "POST",
    status: 400,
    body: {
      error: { code: "validation", message: "Der Eintrag liegt innerhalb eines bestehenden Eintrags.", reason: "overlap_breakable", details: [inside] },
    },
  });

  await openToday(session);
  await checkIsolation(page, [{ what: "a holiday in the week's legend", text: `F Fest${override}`, scope: "p", word: "Neujahr" }]);

  await dayTile(page, today).click();
  await page.getByRole("heading", { name: longDate(today) }).waitFor();
  await checkIsolation(page, [{ what: "the lock's message in the day view", text: lock }]);

  await page.getByRole("button", { name: "Eintrag hinzufügen" }).click();
  const dialog = page.getByRole("dialog", { name: "Eintrag hinzufügen" });
  await checkIsolation(page, [{ what: "the policy's message in the editor", text: createMessage }]);
  await dialog.getByLabel("Von").fill("09:00");
  await dialog.getByLabel("Bis").fill("10:00");
  await dialog.getByLabel("Begründung").fill("Arzttermin");
  await dialog.getByRole("button", { name: "Eintrag beantragen" }).click();
  await checkIsolation(page, [{ what: "the break offer", text: inside, scope: '[role="dialog"] strong', word: "abziehen?" }]);
}

await runCases([
  { name: "an override in the organisation's name does not turn the employee's name around", run: overrideInTheOrganisationsName },
  { name: "an override in the employee's first name does not turn the last name around", run: overrideInTheEmployeesFirstName },
  { name: "overrides in the week's legend, the day's lock, the editor's policy and the break offer stay inside", run: overridesOfTheWeekAndTheDay },
  { name: "a refusal reason of 100 kB without a break wraps inside its box", run: longRefusalReason },
]);
