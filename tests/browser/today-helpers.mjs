// Shared steps of the today-tab browser tests: dates in the organisation's zone and the way
// from the connected frame to the today tab and its day view.
import { connect, screenshot } from "./harness.mjs";

export const zone = "Europe/Berlin";
const weekdayShort = ["So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"];
const weekdayLong = ["Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"];
const monthNames = [
  "Januar", "Februar", "März", "April", "Mai", "Juni",
  "Juli", "August", "September", "Oktober", "November", "Dezember",
];

export function todayInZone(now = new Date()) {
  return new Intl.DateTimeFormat("en-CA", { timeZone: zone, year: "numeric", month: "2-digit", day: "2-digit" }).format(now);
}

function utc(date) {
  return new Date(`${date}T00:00:00Z`);
}

export function addDays(date, n) {
  const d = utc(date);
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
}

export function mondayOf(date) {
  const weekday = utc(date).getUTCDay() || 7;
  return addDays(date, 1 - weekday);
}

/** "Mi, 9.12." as the week grid and the sheet write a date. */
export function shortDate(date) {
  const d = utc(date);
  return `${weekdayShort[d.getUTCDay()]}, ${d.getUTCDate()}.${d.getUTCMonth() + 1}.`;
}

/** "Mittwoch, 9. Dezember 2026" as the day view's heading. */
export function longDate(date) {
  const d = utc(date);
  return `${weekdayLong[d.getUTCDay()]}, ${d.getUTCDate()}. ${monthNames[d.getUTCMonth()]} ${d.getUTCFullYear()}`;
}

/** Connects through the form and opens the today tab once its first load has ended. */
export async function openToday(session) {
  await connect(session);
  const { page } = session;
  await page.getByRole("button", { name: "Heute", exact: true }).click();
  await page.getByText("Bilanz heute").waitFor();
  await page.locator('section[aria-busy="false"]').first().waitFor();
  await page.evaluate(() => document.fonts.ready);
}

export function dayTile(page, date) {
  return page.getByRole("button", { name: new RegExp(`^${shortDate(date).replace(/\./g, "\\.")}, `) });
}

/** From the today tab into the day view of a date of this or an earlier week. */
export async function openDay(page, date) {
  const weeksBack = Math.round((Date.parse(mondayOf(todayInZone())) - Date.parse(mondayOf(date))) / (7 * 86_400_000));
  for (let i = 0; i < weeksBack; i++) {
    await page.getByRole("button", { name: "Vorherige Woche" }).click();
    await page.getByText(new RegExp(`· ${shortDate(mondayOf(addDays(mondayOf(todayInZone()), -7 * (i + 1)))).slice(4)}`)).waitFor();
  }
  await dayTile(page, date).click();
  await page.getByRole("heading", { name: longDate(date) }).waitFor();
  await page.locator(".animate-pulse").waitFor({ state: "detached" });
}

/** Scrolls the screen's own column (the body does not scroll) to the element. */
export async function scrollTo(locator) {
  await locator.scrollIntoViewIfNeeded();
}

/** Requests the dev server received, as "METHOD path". */
export async function received(control, method, pathPrefix) {
  return (await control.requests()).filter((r) => r.method === method && r.path.startsWith(pathPrefix));
}

export async function waitGone(page, text) {
  await page.getByText(text, { exact: true }).first().waitFor({ state: "detached" });
}

/**
 * A day of last week that holds a seeded entry, is neither locked nor carries the seeded
 * change requests: there a change becomes a request of its own.
 */
export async function quietDayOfLastWeek(control) {
  const state = await control.state();
  const monday = addDays(mondayOf(todayInZone()), -7);
  const busy = new Set(state.requests.map((r) => r.date));
  for (let i = 1; i < 5; i++) {
    const date = addDays(monday, i);
    if (date === state.lockedDay || busy.has(date)) continue;
    if (state.sessions.some((s) => s.date === date)) return date;
  }
  throw new Error("no day of last week with an entry and without requests");
}

/** Waits until no CSS transition runs (the week bar grows over 700 ms), then takes the picture. */
export async function settledScreenshot(page, name) {
  await page.waitForFunction(() => document.getAnimations().every((a) => !(a instanceof CSSTransition) || a.playState !== "running"));
  await screenshot(page, name);
}
