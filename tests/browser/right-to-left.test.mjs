// Server strings with right-to-left letters and bidi controls stay in their own direction:
// the app's words beside them (and the other server strings) keep their order.
import { randomUUID } from "node:crypto";
import { assert, connect, runCases, waitFor } from "./harness.mjs";
import { longDate, mondayOf, openDay, todayInZone } from "./today-helpers.mjs";
import { answerWith, served } from "./served-data.mjs";
import { isolated, lefts } from "./text-direction.mjs";

// Hebrew, Arabic, an override left open and the isolate controls, one of them unpaired.
const sample = "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 \u202e\u2067\u2068\u2066x\u2069";

async function inItsOwnDirection(page, rows) {
  for (const { what, text, scope, word } of rows) {
    const alone = await waitFor(async () => (await isolated(page, text)) ?? false, { what: `${what} in its own direction` }).catch(() => false);
    assert(alone, `${what} sits in its own direction`);
    if (!word) continue;
    const at = await waitFor(() => lefts(page, scope, word), { what: `${word} beside ${what}` });
    assert(at.every((left, i) => i === 0 || left > at[i - 1]), `${word} beside ${what} reads left to right: ${JSON.stringify(at)}`);
  }
}

async function everyPlace(session) {
  const { page } = session;
  const today = todayInZone();
  const monday = mondayOf(today);
  const status = await served(session, "/status");
  const organization = { ...status.organization, name: `Firma ${sample}` };
  await answerWith(session, "GET", "/status", { ...status, organization });

  const week = await served(session, `/week?date=${today}`);
  const days = week.days.map((d, i) =>
    i === 0 ? { ...d, holiday: { name: `Fest ${sample}`, fraction: 1 } } : i === 1 ? { ...d, holiday: { name: "Neujahr", fraction: 1 } } : d,
  );
  await answerWith(session, "GET", "/week", { ...week, days });

  const day = await served(session, `/day?date=${monday}`);
  const entry = day.sessions[0];
  const type = `EXIT ${sample}`;
  const reason = `Erika ${sample}`;
  const start = `19:00${sample}`;
  await answerWith(session, "GET", "/day", {
    ...day,
    holiday: { name: `Tag ${sample}`, fraction: 1 },
    absence: { kind: "vacation", dayPart: "half" },
    requests: [
      { id: randomUUID(), kind: "update", sessionId: entry.id, createdAt: entry.startAt, reason: "Vergessen", proposed: { startTime: start, endTime: "20:30", breakMinutes: 0, projectId: null, note: null } },
    ],
    punches: [{ id: randomUUID(), type, at: entry.startAt, applied: false, rejectReason: reason }],
  });

  await connect(session);
  await inItsOwnDirection(page, [{ what: "the organisation in the header", text: organization.name, scope: "header", word: status.employee.lastName }]);

  await page.getByRole("button", { name: "Heute", exact: true }).click();
  await page.locator('section[aria-busy="false"]').first().waitFor();
  await inItsOwnDirection(page, [{ what: "a holiday in the week's legend", text: `F Fest ${sample}`, scope: "p", word: "Neujahr" }]);

  await openDay(page, monday);
  await page.getByRole("heading", { name: longDate(monday) }).waitFor();
  await inItsOwnDirection(page, [
    { what: "the day's holiday", text: `Feiertag: Tag ${sample}`, scope: "p", word: "Urlaub" },
    { what: "the proposed start", text: start, scope: "div", word: "Änderung" },
    { what: "a refused punch's type", text: type, scope: "li" },
    { what: "a refused punch's reason", text: reason, scope: "li", word: "Abgelehnt" },
  ]);
  // The dash between the proposed times stays between them, on whichever line it stands.
  const order = await page.evaluate((start) => {
    const first = [...document.querySelectorAll("bdi")].find((el) => el.textContent === start);
    const dashText = first.nextSibling;
    const range = document.createRange();
    range.setStart(dashText, 0);
    range.setEnd(dashText, 1);
    const dash = range.getBoundingClientRect();
    const before = [...first.getClientRects()].at(-1);
    const after = [...dashText.nextSibling.getClientRects()][0];
    const sameLine = (a, b) => Math.abs(a.top - b.top) < 2;
    return {
      afterStart: !sameLine(before, dash) || before.right <= dash.left + 0.5,
      beforeEnd: !sameLine(dash, after) || dash.right <= after.left + 0.5,
      rects: [before.right, dash.left, dash.right, after.left],
    };
  }, start);
  assert(order.afterStart && order.beforeEnd, `the dash stands between the proposed times: ${JSON.stringify(order)}`);
}

await runCases([{ name: "right-to-left strings stay inside their own direction in every place", run: everyPlace }]);
