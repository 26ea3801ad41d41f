// The screens as a user walks them: the focus after a view changes and after a punch made
// with the keyboard, failures that come into view, a confirmation in its place under the
// day's figures, and figures that never break across lines.
import { assert, connect, connectByForm, runCases, waitFor, waitForText } from "./harness.mjs";
import { addDays, dayTile, longDate, mondayOf, openDay, openToday, todayInZone } from "./today-helpers.mjs";

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return { tag: el?.tagName, text: el?.textContent?.trim().slice(0, 40), ring: el ? getComputedStyle(el).outlineStyle : "none" };
  });

async function focusAfterViewsAndPunches(session) {
  const { page } = session;
  await openToday(session);
  const today = todayInZone();
  await dayTile(page, today).focus();
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { name: longDate(today) }).waitFor();
  let at = await focused(page);
  assert(at.tag === "H1" && at.text === longDate(today) && at.ring === "none", `the day view's heading has the focus, without a ring: ${JSON.stringify(at)}`);

  await page.getByRole("button", { name: "Woche" }).focus();
  await page.keyboard.press("Enter");
  await page.getByText("Bilanz heute").waitFor();
  at = await focused(page);
  assert(at.tag === "H1" && at.text.startsWith("Heute, "), `the today screen's heading has the focus: ${JSON.stringify(at)}`);

  // A click on the empty part of the day's list draws no ring.
  await dayTile(page, today).click();
  await page.getByRole("heading", { name: longDate(today) }).waitFor();
  const list = page.locator("section", { has: page.getByRole("heading", { name: "Einträge", exact: true }) });
  const box = await list.boundingBox();
  await page.mouse.click(box.x + box.width - 4, box.y + 4);
  at = await focused(page);
  assert(at.ring === "none", `no ring after a click on the list: ${JSON.stringify(at)}`);

  // Punches made with Enter and with Space: the focus stays on the button in the pressed one's place.
  await page.getByRole("button", { name: "Stempeln", exact: true }).click();
  for (const [key, pressed, next] of [
    ["Enter", "Einstempeln", "Ausstempeln"],
    [" ", "Pause starten", "Pause beenden"],
    ["Enter", "Pause beenden", "Pause starten"],
    [" ", "Ausstempeln", "Einstempeln"],
  ]) {
    const button = page.getByRole("button", { name: pressed, exact: true });
    await button.focus();
    await page.keyboard.press(key);
    await page.getByRole("button", { name: next, exact: true }).waitFor();
    await waitFor(async () => (await focused(page)).text === next, { what: `the focus on ${next} after ${pressed} (${JSON.stringify(await focused(page))})` });
  }
}

/** Whether the element is wholly inside the visible part of the column that scrolls it. */
function inView(locator) {
  return locator.evaluate((el) => {
    let box = el.parentElement;
    while (box && !["auto", "scroll"].includes(getComputedStyle(box).overflowY)) box = box.parentElement;
    const outer = (box ?? document.documentElement).getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return r.top >= outer.top - 0.5 && r.bottom <= Math.min(outer.bottom, window.innerHeight) + 0.5;
  });
}

async function failuresComeIntoView(session) {
  const { page, control } = session;
  await openToday(session);
  const monday = mondayOf(todayInZone());
  await openDay(page, monday);
  await page.getByRole("button", { name: "Bearbeiten", exact: true }).first().click();
  const dialog = page.getByRole("dialog", { name: "Eintrag bearbeiten" });
  await dialog.getByRole("button", { name: "Speichern" }).click();
  const message = dialog.getByRole("alert").filter({ hasText: "Bitte eine Begründung angeben (mindestens 3 Zeichen)." });
  await message.waitFor();
  await waitFor(() => inView(message), { what: "the reason's message in view" });
  assert(await dialog.getByLabel("Begründung").evaluate((el) => el === document.activeElement), "the failing field has the focus");

  await dialog.getByLabel("Begründung").fill("Korrektur");
  await control.fault({ kind: "respond", path: "/sessions/*", method: "POST", status: 503, times: 1 });
  await dialog.getByRole("button", { name: "Speichern" }).click();
  const failure = dialog.getByRole("alert").filter({ hasText: "Kopieren" });
  await failure.waitFor();
  await waitFor(() => inView(failure), { what: "the editor's error box in view" });
  await dialog.getByRole("button", { name: "Abbrechen" }).click();

  // A day of last week with requests: a failed withdrawal comes into view above the tab bar;
  // a confirmation stands under the day's figures.
  const withRequests = (await control.state()).requests[0].date;
  await page.getByRole("button", { name: "Woche" }).click();
  await openDay(page, withRequests);
  const withdraw = page.getByRole("button", { name: "Zurückziehen" }).first();
  await control.fault({ kind: "respond", path: "/change-requests/*", method: "POST", status: 500, times: 1 });
  await withdraw.click();
  const withdrawFailure = page.getByRole("alert").filter({ hasText: "Kopieren" });
  await withdrawFailure.waitFor();
  await waitFor(() => inView(withdrawFailure), { what: "the withdraw error in view" });

  const requests = await page.getByRole("button", { name: "Zurückziehen" }).count();
  await withdraw.click();
  const confirmation = page.getByRole("status").filter({ hasText: "Antrag zurückgezogen." });
  await confirmation.waitFor();
  // Once the day has reloaded: the confirmation stands in the column between the day's
  // figures and its entries, over none of the view's buttons.
  await waitFor(async () => (await page.getByRole("button", { name: "Zurückziehen" }).count()) === requests - 1, { what: "the day without the request" });
  const place = await confirmation.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const figures = [...document.querySelectorAll(".card")].find((c) => c.textContent.includes("Saldo")).getBoundingClientRect();
    const entries = [...document.querySelectorAll("h2")].find((h) => h.textContent.trim() === "Einträge").getBoundingClientRect();
    const covered = [...document.querySelectorAll("button")]
      .filter((b) => {
        const q = b.getBoundingClientRect();
        return q.width > 0 && q.bottom > r.top && q.top < r.bottom && q.right > r.left && q.left < r.right;
      })
      .map((b) => b.getAttribute("aria-label") || b.textContent.trim());
    return { below: r.top >= figures.bottom, above: r.bottom <= entries.top, covered };
  });
  assert(place.below && place.above && place.covered.length === 0, `the confirmation under the figures, above the entries: ${JSON.stringify(place)}`);
}

async function connectFooterStaysReadable(session) {
  const { page } = session;
  await connectByForm(page, { key: "hv_not_a_key_0123456789abcdef0123456789" });
  await waitForText(page, "API-Key ungültig oder widerrufen.");
  const footer = page.getByText("Wartet auf einen Verbindungslink (horvant://connect).");
  await footer.scrollIntoViewIfNeeded();
  const whole = await footer.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { whole: Math.ceil(r.height) >= el.scrollHeight && r.bottom <= window.innerHeight + 0.5, sizes: [r.height, el.scrollHeight, r.bottom] };
  });
  assert(whole.whole, `the connect screen's footer shows whole beside an error: ${JSON.stringify(whole)}`);
}

/** Pieces that must stay on one line, wherever the lines fall: they are searched across elements. */
function brokenFigures(page, scope) {
  return page.evaluate((scope) => {
    const together = /z\. B\.|\d{1,2}:\d\d\u2013(?:\d{1,2}:\d\d|läuft)|[+-]?\d+:\d\d h/gu;
    const broken = [];
    for (const root of document.querySelectorAll(scope)) {
      const nodes = [];
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      let text = "";
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        nodes.push({ node, start: text.length });
        text += node.data;
      }
      const place = (offset) => {
        const hit = nodes.findLast((n) => n.start <= offset);
        return [hit.node, offset - hit.start];
      };
      for (const match of text.matchAll(together)) {
        const range = document.createRange();
        range.setStart(...place(match.index));
        range.setEnd(...place(match.index + match[0].length - 1));
        range.setEnd(range.endContainer, range.endOffset + 1);
        const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (tops.size > 1) broken.push(match[0]);
      }
    }
    return broken;
  }, scope);
}

async function figuresOnOneLine(session) {
  const { page, control } = session;
  await openToday(session);
  const withRequests = (await control.state()).requests.find((r) => r.proposed && r.proposed.breakMinutes > 0)?.date ?? addDays(mondayOf(todayInZone()), -3);
  await openDay(page, withRequests);
  await page.getByRole("button", { name: "Eintrag hinzufügen" }).click();
  const dialog = page.getByRole("dialog", { name: "Eintrag hinzufügen" });
  await dialog.getByLabel("Von").fill("8");
  await dialog.getByRole("button", { name: /Speichern|Eintrag beantragen/ }).click();
  await dialog.getByText("Bitte eine Uhrzeit angeben, z. B. 08:30.").waitFor();
  for (let width = 280; width <= 380; width += 4) {
    await page.setViewportSize({ width, height: 560 });
    const broken = [...(await brokenFigures(page, '[role="dialog"]')), ...(await brokenFigures(page, "section"))];
    assert(broken.length === 0, `at ${width} px nothing breaks inside ${JSON.stringify(broken)}`);
  }
}

await runCases([
  { name: "the focus goes to a new view's heading and stays in the pressed punch button's place", run: focusAfterViewsAndPunches },
  { name: "failures come into view and a confirmation stands under the day's figures", run: failuresComeIntoView },
  { name: "the connect screen's footer stays readable beside an error", run: connectFooterStaysReadable },
  { name: "durations, time ranges and z. B. never break inside", run: figuresOnOneLine },
]);
