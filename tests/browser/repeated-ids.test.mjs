// A day's answer that names one entry id three times, then a normal answer of two entries:
// every list shows the entries of the latest answer and nothing of the earlier one.
import { randomUUID } from "node:crypto";
import { assert, connect, runCases, waitFor } from "./harness.mjs";
import { mondayOf, openDay, todayInZone } from "./today-helpers.mjs";
import { answerWith, served } from "./served-data.mjs";

const hourMs = 3_600_000;

/** The entry three times over, each copy with its own note. */
function tripled(day, entry) {
  return { ...day, sessions: ["erste", "zweite", "dritte"].map((note) => ({ ...entry, note: `Kopie ${note}` })) };
}

/** The entry and a second one of its own id two hours earlier, listed after it. */
function normal(day, entry) {
  const earlier = {
    ...entry,
    id: randomUUID(),
    startAt: new Date(Date.parse(entry.startAt) - 2 * hourMs).toISOString(),
    endAt: new Date(Date.parse(entry.startAt) - hourMs).toISOString(),
    note: "Neu früher",
  };
  return { ...day, sessions: [{ ...entry, note: "Neu später" }, earlier] };
}

function rowsOf(page, caption) {
  return page.locator("section", { has: page.getByRole("heading", { name: caption, exact: true }) }).getByRole("listitem");
}

async function expectRows(rows, notes, what) {
  const shown = async () => (await rows.allTextContents()).map((text) => notes.find((n) => text.includes(n)) ?? text);
  await waitFor(async () => JSON.stringify(await shown()) === JSON.stringify(notes), {
    what: `${what}: rows ${JSON.stringify(notes)} (shown ${JSON.stringify(await shown())})`,
  });
}

async function todaysEntries(session) {
  const { page } = session;
  const today = todayInZone();
  const monday = mondayOf(today);
  // An entry of this week, moved to today: the today list shows today's day only.
  const source = (await served(session, `/day?date=${monday}`)).sessions[0];
  assert(source, "the dev server has an entry on this week's Monday");
  const shift = Date.parse(`${today}T00:00:00Z`) - Date.parse(`${monday}T00:00:00Z`);
  const moved = {
    ...source,
    startAt: new Date(Date.parse(source.startAt) + shift).toISOString(),
    endAt: new Date(Date.parse(source.endAt) + shift).toISOString(),
  };
  const real = await served(session, "/day");
  await answerWith(session, "GET", "/day", tripled(real, moved), 1);
  await answerWith(session, "GET", "/day", normal(real, moved));
  await connect(session);
  await page.getByRole("button", { name: "Heute", exact: true }).click();
  // The today list shows no notes: the rows are told apart by their count only.
  const rows = rowsOf(page, "Einträge heute");
  await waitFor(async () => (await rows.count()) === 3, { what: "three rows of the repeated answer" });
  await page.getByRole("button", { name: "Aktualisieren" }).click();
  await page.locator('section[aria-busy="false"]').first().waitFor();
  await waitFor(async () => (await rows.count()) === 2, { what: `two rows of the normal answer (${await rows.count()} shown)` });
}

async function dayViewEntries(session) {
  const { page, control } = session;
  await connect(session);
  const date = mondayOf(todayInZone());
  const real = await served(session, `/day?date=${date}`);
  assert(real.sessions.length > 0 && real.policy.update.allowed === "direct", "a day of this week with entries to change");
  const entry = real.sessions[0];
  await page.getByRole("button", { name: "Heute", exact: true }).click();
  await page.locator('section[aria-busy="false"]').first().waitFor();
  await answerWith(session, "GET", "/day", tripled(real, entry), 1);
  await answerWith(session, "GET", "/day", normal(real, entry));
  await openDay(page, date);
  const rows = rowsOf(page, "Einträge");
  await expectRows(rows, ["Kopie erste", "Kopie zweite", "Kopie dritte"], "the repeated answer");

  // A change reloads the day: the rows are those of the new answer, and the change named
  // an entry that answer holds.
  await rows.filter({ hasText: "Kopie zweite" }).getByRole("button", { name: "Bearbeiten" }).click();
  const dialog = page.getByRole("dialog", { name: "Eintrag bearbeiten" });
  await dialog.getByLabel("Begründung").fill("Notiz bereinigt");
  await control.clearRequests();
  await dialog.getByRole("button", { name: "Speichern" }).click();
  await dialog.waitFor({ state: "detached" });
  await expectRows(rows, ["Neu früher", "Neu später"], "the normal answer");
  const sent = (await control.requests()).filter((r) => r.method === "POST" && r.path.startsWith("/sessions/"));
  assert(sent.length === 1 && sent[0].path === `/sessions/${entry.id}`, `the change named the entry: ${JSON.stringify(sent.map((r) => r.path))}`);
}

await runCases([
  { name: "today's entries show the latest answer after a repeated id", run: todaysEntries },
  { name: "the day view shows the latest answer after a repeated id, and a change names its entry", run: dayViewEntries },
]);
