// The today tab in the plain-browser path against the dev server: the week card and its
// navigation, today's balance and entries, the day view and its navigation up to this
// week's Sunday, a locked day, and a server that lacks the week or day operation.
import { assert, runCases, waitForText } from "./harness.mjs";
import {
  addDays,
  dayTile,
  longDate,
  mondayOf,
  openDay,
  openToday,
  quietDayOfLastWeek,
  received,
  shortDate,
  todayInZone,
  settledScreenshot,
} from "./today-helpers.mjs";

const weekOutdated =
  "Die Wochenübersicht braucht einen neueren Horvant-Server. Sie erscheint hier automatisch nach dem Server-Update.";
const serverTooOld =
  "Der Server ist zu alt für diese Funktion. Sie steht nach einem Update des Horvant-Servers zur Verfügung.";

async function todayAndWeek(session, theme) {
  const { page, control } = session;
  const today = todayInZone();
  const monday = mondayOf(today);
  await openToday(session);
  await waitForText(page, `Heute, ${shortDate(today)}`);
  await waitForText(page, "Diese Woche");
  await page.getByText(new RegExp(`^KW \\d+ · ${shortDate(monday).slice(4)}–${shortDate(addDays(monday, 6)).slice(4)}$`)).waitFor();
  assert((await page.getByRole("button", { name: /^(Mo|Di|Mi|Do|Fr|Sa|So), \d+\.\d+\., / }).count()) === 7, "seven day buttons");
  assert((await dayTile(page, today).getAttribute("aria-current")) === "date", "today is marked");
  await waitForText(page, "Noch kein Eintrag heute.");
  const saldo = await page.getByText("Saldo heute").locator("xpath=following-sibling::*[1]").textContent();
  assert(/^[+-]?\d+:\d\d h$/.test(saldo ?? ""), `balance reads as hours: ${saldo}`);
  await settledScreenshot(page, `today-${theme}`);
  await page.getByText("Einträge heute").scrollIntoViewIfNeeded();
  await settledScreenshot(page, `today-bottom-${theme}`);

  // Back two weeks and forward again: never past the current week.
  const prev = page.getByRole("button", { name: "Vorherige Woche" });
  const next = page.getByRole("button", { name: "Nächste Woche" });
  await prev.scrollIntoViewIfNeeded();
  assert(await next.isDisabled(), "no next week from the current one");
  await prev.click();
  await waitForText(page, "Woche");
  await page.getByText(new RegExp(`· ${shortDate(addDays(monday, -7)).slice(4)}–`)).waitFor();
  await page.locator('section[aria-busy="false"]').first().waitFor();
  await settledScreenshot(page, `week-previous-${theme}`);
  await prev.click();
  await page.getByText(new RegExp(`· ${shortDate(addDays(monday, -14)).slice(4)}–`)).waitFor();
  assert(!(await next.isDisabled()), "a later week may be shown");
  await next.click();
  await page.getByText(new RegExp(`· ${shortDate(addDays(monday, -7)).slice(4)}–`)).waitFor();
  await next.click();
  await waitForText(page, "Diese Woche");
  await page.waitForFunction(() => document.querySelector('button[aria-label="Nächste Woche"]')?.disabled === true);
  // Under the pointer the disabled button shows its tooltip like any other: the button's
  // faded look stays off it.
  await next.hover();
  await page.waitForFunction(() => {
    let shown = 1;
    for (let el = document.querySelector('button[aria-label="Nächste Woche"] [data-tooltip]'); el; el = el.parentElement) {
      shown *= Number(getComputedStyle(el).opacity);
    }
    return shown === 1;
  });
  const weeks = (await received(control, "GET", "/week")).map((r) => r.path);
  for (const start of [addDays(monday, -7), addDays(monday, -14)]) {
    assert(weeks.includes(`/week?date=${start}`), `week of ${start} was asked for: ${weeks.join(", ")}`);
  }
  assert(!weeks.some((p) => p > `/week?date=${monday}`), "no week after the current one was asked for");
}

async function dayNavigation(session, theme) {
  const { page } = session;
  const today = todayInZone();
  const sunday = addDays(mondayOf(today), 6);
  await openToday(session);
  await page.getByRole("button", { name: "Bearbeiten" }).click();
  await page.getByRole("heading", { name: longDate(today) }).waitFor();
  await page.getByRole("button", { name: "Eintrag hinzufügen" }).waitFor();
  await settledScreenshot(page, `day-today-${theme}`);
  const nextDay = page.getByRole("button", { name: "Nächster Tag" });
  let steps = 0;
  while (!(await nextDay.isDisabled())) {
    await nextDay.click();
    steps += 1;
    await page.getByRole("heading", { name: longDate(addDays(today, steps)) }).waitFor();
    assert(steps <= 6, "stepping stops at this week's Sunday");
  }
  await page.getByRole("heading", { name: longDate(sunday) }).waitFor();
  await waitForText(page, "Keine Einträge an diesem Tag.");
  assert((await page.getByText("Für zukünftige Tage können noch keine Einträge erfasst werden.").count()) === 1 || steps === 0,
    "a future day offers no new entry");
  await page.getByRole("button", { name: "Vorheriger Tag" }).click();
  await page.getByRole("heading", { name: longDate(addDays(sunday, -1)) }).waitFor();
  await page.getByRole("button", { name: "Woche" }).click();
  await waitForText(page, "Bilanz heute");
}

async function pastDay(session, theme) {
  const { page, control } = session;
  const date = await quietDayOfLastWeek(control);
  await openToday(session);
  await openDay(page, date);
  await waitForText(page, "Änderungen an vergangenen Wochen werden als Antrag gestellt.");
  await page.getByText(/^\d\d:\d\d–\d\d:\d\d$/).first().waitFor();
  await settledScreenshot(page, `day-past-${theme}`);
  await page.getByRole("button", { name: "Bearbeiten" }).first().click();
  await page.getByRole("dialog", { name: "Eintrag bearbeiten" }).waitFor();
  await page.getByRole("button", { name: "Änderung beantragen" }).waitFor();
  await settledScreenshot(page, `editor-edit-${theme}`);
  await page.getByRole("button", { name: "Eintrag löschen …" }).click();
  await page.getByRole("dialog", { name: "Eintrag löschen" }).waitFor();
  await settledScreenshot(page, `editor-delete-${theme}`);
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });
}

await runCases([
  { name: "today and the week (dark)", run: (s) => todayAndWeek(s, "dark") },
  { name: "today and the week (light)", colorScheme: "light", run: (s) => todayAndWeek(s, "light") },
  { name: "day view steps up to this week's Sunday (dark)", run: (s) => dayNavigation(s, "dark") },
  { name: "day view of a past week (dark)", run: (s) => pastDay(s, "dark") },
  { name: "day view of a past week (light)", colorScheme: "light", run: (s) => pastDay(s, "light") },
  {
    name: "a locked day shows its message and offers no change",
    async run(session) {
      const { page } = session;
      const lockedMonday = addDays(mondayOf(todayInZone()), -7);
      await openToday(session);
      await openDay(page, lockedMonday);
      await page.getByText("Dieser Tag ist freigegeben und gesperrt.").first().waitFor();
      assert((await page.getByRole("button", { name: "Eintrag hinzufügen" }).count()) === 0, "no add button");
      assert((await page.getByRole("button", { name: "Bearbeiten" }).count()) === 0, "no edit button");
      assert((await page.getByText("Änderungen an vergangenen Wochen werden als Antrag gestellt.").count()) === 0, "the lock replaces the policy notice");
      await settledScreenshot(page, "day-locked-dark");
    },
  },
  {
    name: "a server without the week operation shows the server-too-old texts",
    async run(session) {
      const { page, control } = session;
      await control.fault({ kind: "missing", path: "/week" });
      await openToday(session);
      await waitForText(page, weekOutdated);
      assert((await page.getByRole("button", { name: "Vorherige Woche" }).count()) === 0, "no week buttons");
      assert((await page.getByText(/^KW /).count()) === 0, "no week line");
      await waitForText(page, "Noch kein Eintrag heute.");
      await settledScreenshot(page, "today-outdated-dark");

      await control.fault({ kind: "missing", path: "/day" });
      await page.getByRole("button", { name: "Bearbeiten" }).click();
      await page.getByRole("alert").filter({ hasText: serverTooOld }).waitFor();
      await page.getByRole("button", { name: "Erneut versuchen" }).waitFor();
      await control.clearFaults();
      await page.getByRole("button", { name: "Erneut versuchen" }).click();
      await page.getByRole("button", { name: "Eintrag hinzufügen" }).waitFor();
      assert((await page.getByRole("alert").count()) === 0, "the error is gone after a good load");
      await page.getByRole("button", { name: "Woche" }).click();
      await page.getByRole("button", { name: "Aktualisieren" }).click();
      // The caption "Diese Woche" stands while the notice does too; the week line comes with the week.
      await page.getByText(/^KW \d/).first().waitFor();
      assert((await page.getByText(weekOutdated).count()) === 0, "the week appears after the update");
    },
  },
]);
