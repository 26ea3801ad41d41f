// Entries in the plain-browser path against the dev server: adding, changing and deleting on
// a day the server lets the user change directly, a change that becomes a request on a past
// week and its withdrawal, the offer to deduct an inner entry as a break, and the reason
// refused on the device before anything is sent, as is a break the number field cannot read.
import { assert, runCases, waitForText } from "./harness.mjs";
import { openDay, openToday, quietDayOfLastWeek, received, settledScreenshot, todayInZone, waitGone } from "./today-helpers.mjs";

const reasonTooShort = "Bitte eine Begründung angeben (mindestens 3 Zeichen).";

async function openTodayDay(session) {
  await openToday(session);
  await session.page.getByRole("button", { name: "Bearbeiten" }).click();
  await session.page.getByRole("button", { name: "Eintrag hinzufügen" }).waitFor();
}

async function fillEntry(page, { start, end, pause, reason }) {
  const dialog = page.getByRole("dialog");
  if (start !== undefined) await dialog.getByLabel("Von").fill(start);
  if (end !== undefined) await dialog.getByLabel("Bis").fill(end);
  if (pause !== undefined) await dialog.getByLabel("Pause").fill(pause);
  if (reason !== undefined) await dialog.getByLabel("Begründung").fill(reason);
}

function bodies(requests) {
  return requests.map((r) => JSON.parse(r.body ?? "null"));
}

async function directEntry(session, theme) {
  const { page, control } = session;
  const today = todayInZone();
  await openTodayDay(session);

  await page.getByRole("button", { name: "Eintrag hinzufügen" }).click();
  const dialog = page.getByRole("dialog", { name: "Eintrag hinzufügen" });
  await dialog.waitFor();
  await dialog.getByLabel("Arbeitsort").locator("option", { hasText: "Homeoffice" }).waitFor({ state: "attached" });
  await fillEntry(page, { start: "05:00", end: "06:00", pause: "0", reason: "Frühschicht nachgetragen" });
  await dialog.getByLabel("Projekt").selectOption({ label: "KP-12 Kundenportal" });
  await settledScreenshot(page, `editor-create-${theme}`);
  await dialog.getByRole("button", { name: "Speichern" }).click();
  await waitForText(page, "Gespeichert.");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await waitForText(page, "05:00–06:00");
  const [created] = bodies(await received(control, "POST", "/sessions"));
  assert(created.date === today && created.startTime === "05:00" && created.endTime === "06:00", "create body times");
  assert(created.reason === "Frühschicht nachgetragen" && !("asBreak" in created) && !("workLocationId" in created),
    `create body: ${JSON.stringify(created)}`);
  assert(created.projectId === "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f01", "the chosen project went along");

  // Change it: a two-letter reason is refused on the device and nothing is sent.
  await page.getByRole("button", { name: "Bearbeiten", exact: true }).click();
  const edit = page.getByRole("dialog", { name: "Eintrag bearbeiten" });
  assert((await edit.getByLabel("Von").inputValue()) === "05:00", "the editor starts from the entry");
  await fillEntry(page, { end: "06:15", reason: "  ab " });
  await control.clearRequests();
  await edit.getByRole("button", { name: "Speichern" }).click();
  await waitForText(page, reasonTooShort);
  assert((await received(control, "POST", "/sessions/")).length === 0, "nothing was sent for a short reason");
  // A break the number field cannot read ("5e" reads as empty there) is refused, not saved as 0.
  await fillEntry(page, { reason: "Später gegangen" });
  const pause = edit.getByLabel("Pause");
  await pause.fill("");
  await pause.pressSequentially("5e");
  await edit.getByRole("button", { name: "Speichern" }).click();
  await waitForText(page, "Pause in ganzen Minuten (0 bis 720).");
  assert((await received(control, "POST", "/sessions/")).length === 0, "nothing was sent for an unreadable break");
  await pause.fill("0");
  await edit.getByRole("button", { name: "Speichern" }).click();
  await waitForText(page, "Gespeichert.");
  await waitForText(page, "05:00–06:15");
  await waitForText(page, "geändert");
  const [changed] = bodies(await received(control, "POST", "/sessions/"));
  assert(changed.action === "update" && changed.endTime === "06:15" && changed.reason === "Später gegangen",
    `update body: ${JSON.stringify(changed)}`);
  await settledScreenshot(page, `day-changed-${theme}`);

  // Delete it with a reason; again a short one is refused first.
  await page.getByRole("button", { name: "Löschen", exact: true }).click();
  const del = page.getByRole("dialog", { name: "Eintrag löschen" });
  await del.waitFor();
  assert(await del.getByLabel("Begründung").evaluate((el) => el === document.activeElement), "the reason has the focus");
  await control.clearRequests();
  await del.getByLabel("Begründung").fill("ab");
  await del.getByRole("button", { name: "Löschen", exact: true }).click();
  await waitForText(page, reasonTooShort);
  assert((await received(control, "POST", "/sessions/")).length === 0, "nothing was sent for a short reason");
  await del.getByLabel("Begründung").fill("Doppelt erfasst");
  await del.getByRole("button", { name: "Löschen", exact: true }).click();
  await waitForText(page, "Gelöscht.");
  await waitForText(page, "Keine Einträge an diesem Tag.");
  const [deleted] = bodies(await received(control, "POST", "/sessions/"));
  assert(JSON.stringify(deleted) === JSON.stringify({ action: "delete", reason: "Doppelt erfasst" }), "delete body");

  await page.getByRole("button", { name: "Woche" }).click();
  await waitForText(page, "Noch kein Eintrag heute.");
}

async function requestAndWithdraw(session, theme) {
  const { page, control } = session;
  const date = await quietDayOfLastWeek(control);
  await openToday(session);
  await openDay(page, date);
  await page.getByRole("button", { name: "Eintrag hinzufügen" }).click();
  const dialog = page.getByRole("dialog", { name: "Eintrag hinzufügen" });
  await dialog.getByText("Änderungen an vergangenen Wochen werden als Antrag gestellt.").waitFor();
  await dialog.getByText("Pflicht. Deine Vorgesetzte:n sieht sie im Antrag.").waitFor();
  await fillEntry(page, { start: "22:00", end: "02:00", reason: "Nachtschicht" });
  await dialog.getByText("Endet am Folgetag").waitFor();
  await fillEntry(page, { start: "18:00", end: "19:30", pause: "15" });
  await dialog.getByRole("button", { name: "Eintrag beantragen" }).click();
  await waitForText(page, "Antrag gestellt – wartet auf Freigabe.");
  await waitForText(page, "Offene Anträge");
  await waitForText(page, "Eintrag hinzufügen · 18:00–19:30");
  await page.getByText(/^Gestellt \d\d:\d\d Uhr · Pause 0:15 h$/).waitFor();
  await waitForText(page, "„Nachtschicht“");
  await page.getByText("Offene Anträge").scrollIntoViewIfNeeded();
  await settledScreenshot(page, `day-request-${theme}`);
  const requests = (await control.state()).requests;
  assert(requests.some((r) => r.kind === "create" && r.date === date), "the server holds the request");

  await page.getByRole("button", { name: "Zurückziehen" }).click();
  await waitForText(page, "Antrag zurückgezogen.");
  await waitGone(page, "Eintrag hinzufügen · 18:00–19:30");
  const left = (await control.state()).requests;
  assert(!left.some((r) => r.date === date), "the request is gone at the server");
  assert((await received(control, "POST", "/change-requests/")).length === 1, "one withdrawal sent");
}

await runCases([
  { name: "add, change and delete an entry on a day with direct policy (dark)", run: (s) => directEntry(s, "dark") },
  { name: "add, change and delete an entry on a day with direct policy (light)", colorScheme: "light", run: (s) => directEntry(s, "light") },
  { name: "an entry on a past week becomes a change request that can be withdrawn (dark)", run: (s) => requestAndWithdraw(s, "dark") },
  { name: "an entry on a past week becomes a change request that can be withdrawn (light)", colorScheme: "light", run: (s) => requestAndWithdraw(s, "light") },
  {
    name: "withdraw a seeded change request and change an entry by request",
    async run(session) {
      const { page, control } = session;
      const seeded = (await control.state()).requests;
      const date = seeded[0].date;
      await openToday(session);
      await openDay(page, date);
      const buttons = page.getByRole("button", { name: "Zurückziehen" });
      await buttons.first().waitFor();
      assert((await buttons.count()) === 2, "two open requests");
      await waitForText(page, "Änderung beantragt");
      await buttons.first().click();
      await waitForText(page, "Antrag zurückgezogen.");
      await page.waitForFunction(() => [...document.querySelectorAll("button")].filter((b) => b.textContent === "Zurückziehen").length === 1);

      // With the request gone, the entry can be changed again: on a past week that is a request.
      await page.getByRole("button", { name: "Bearbeiten", exact: true }).first().click();
      const edit = page.getByRole("dialog", { name: "Eintrag bearbeiten" });
      await fillEntry(page, { end: "17:00", reason: "Länger geblieben" });
      await edit.getByRole("button", { name: "Änderung beantragen" }).click();
      await waitForText(page, "Antrag gestellt – wartet auf Freigabe.");
      await page.getByText(/^Änderung · \d\d:\d\d–17:00$/).waitFor();
    },
  },
  {
    name: "an entry inside another is deducted as a break when the user chooses so",
    async run(session) {
      const { page, control } = session;
      await openTodayDay(session);
      await page.getByRole("button", { name: "Eintrag hinzufügen" }).click();
      await fillEntry(page, { start: "01:00", end: "03:00", reason: "Bereitschaft" });
      await page.getByRole("dialog").getByRole("button", { name: "Speichern" }).click();
      await waitForText(page, "Gespeichert.");
      await waitForText(page, "01:00–03:00");

      await page.getByRole("button", { name: "Eintrag hinzufügen" }).click();
      const dialog = page.getByRole("dialog", { name: "Eintrag hinzufügen" });
      await fillEntry(page, { start: "01:30", end: "02:00", reason: "Pause vergessen" });
      await dialog.getByRole("button", { name: "Speichern" }).click();
      await waitForText(page, "Diese Zeit als Pause vom Eintrag 01:00–03:00 abziehen?");
      await settledScreenshot(page, "editor-break-offer-dark");
      await dialog.getByRole("button", { name: "Zurück" }).click();
      assert((await dialog.getByLabel("Von").inputValue()) === "01:30", "the form keeps its values");
      await dialog.getByRole("button", { name: "Speichern" }).click();
      await dialog.getByRole("button", { name: "Als Pause abziehen" }).click();
      await waitForText(page, "Gespeichert.");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await waitForText(page, "Pause 0:30 h");
      await waitForText(page, "1:30 h");
      const creates = bodies(await received(control, "POST", "/sessions"));
      assert(creates.length === 4, `four create requests: ${creates.length}`);
      assert(!("asBreak" in creates[1]) && !("asBreak" in creates[2]) && creates[3].asBreak === true, "only the last one as a break");
    },
  },
]);
