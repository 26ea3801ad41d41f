// A punch that the device recorded as refused and that the server lists among the day's
// punches is shown once, on the today tab and in today's day view.
import { randomUUID } from "node:crypto";
import { assert, connect, devServerUrl, runCases, waitFor, waitForText } from "./harness.mjs";
import { settledScreenshot } from "./today-helpers.mjs";

const refusal = /^\d\d:\d\d Einstempeln: Du bist bereits eingestempelt\.$/;

async function clockInBehindTheDevicesBack(session) {
  const at = new Date(Date.now() - 5_000).toISOString();
  const reply = await fetch(`${devServerUrl}/api/v1/punches`, {
    method: "POST",
    headers: { Authorization: `Bearer ${session.apiKey}`, "Content-Type": "application/json" },
    body: JSON.stringify({ punch: { clientId: randomUUID(), type: "clock_in", at, projectId: null }, clientNow: new Date().toISOString() }),
  });
  assert(reply.ok, `direct punch answered ${reply.status}`);
}

async function rejectedOnce(session, theme) {
  const { page, control } = session;
  await connect(session);
  await page.getByRole("button", { name: "Einstempeln" }).waitFor();
  await clockInBehindTheDevicesBack(session);
  // The check before the punch fails, so the device decides on its own older picture,
  // queues the punch and uploads it; the server refuses it.
  await control.fault({ kind: "respond", path: "/status", method: "GET", status: 500, times: 1 });
  await page.getByRole("button", { name: "Einstempeln" }).click();
  await waitFor(async () => (await control.state()).punches.some((p) => p.rejectReason === "already_in"), {
    what: "the server's refusal",
  });
  const stored = await page.evaluate(() => localStorage.getItem("horvant:rejected"));
  await waitFor(async () => JSON.parse((await page.evaluate(() => localStorage.getItem("horvant:rejected"))) ?? "[]").length === 1, {
    what: `the device's record of the refusal (${stored})`,
  });

  await page.getByRole("button", { name: "Heute", exact: true }).click();
  await waitForText(page, "Abgelehnte Stempelungen");
  await page.getByText(/^\d\d:\d\d–läuft$/).waitFor();
  const rows = page.locator("section", { hasText: "Abgelehnte Stempelungen" }).getByRole("listitem");
  await rows.first().waitFor();
  const texts = await rows.allTextContents();
  assert(texts.length === 1 && refusal.test(texts[0]), `listed once: ${JSON.stringify(texts)}`);
  const link = page.getByRole("button", { name: "Fehlende Zeit in der Tagesansicht nachtragen" });
  await link.scrollIntoViewIfNeeded();
  await settledScreenshot(page, `today-rejected-${theme}`);

  await link.click();
  await page.getByRole("button", { name: "Eintrag hinzufügen" }).waitFor();
  const dayRows = page.locator("section", { hasText: "Abgelehnte Stempelungen" }).getByRole("listitem");
  await dayRows.first().waitFor();
  const dayTexts = await dayRows.allTextContents();
  assert(dayTexts.length === 1 && refusal.test(dayTexts[0]), `listed once in the day view: ${JSON.stringify(dayTexts)}`);
  assert((await page.getByRole("button", { name: "Fehlende Zeit in der Tagesansicht nachtragen" }).count()) === 0, "no link inside the day view");
  await page.getByText("Abgelehnte Stempelungen").scrollIntoViewIfNeeded();
  await settledScreenshot(page, `day-rejected-${theme}`);
}

await runCases([
  { name: "a punch refused by the server and recorded on the device is listed once (dark)", run: (s) => rejectedOnce(s, "dark") },
  { name: "a punch refused by the server and recorded on the device is listed once (light)", colorScheme: "light", run: (s) => rejectedOnce(s, "light") },
]);
