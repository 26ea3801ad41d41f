// Texts of 10 kB without a blank in every place a server's string is shown: nothing scrolls
// sideways, and a choice list cuts a long name with an ellipsis inside its field.
import { randomUUID } from "node:crypto";
import { assert, connect, runCases, waitFor } from "./harness.mjs";
import { mondayOf, openDay, todayInZone } from "./today-helpers.mjs";
import { answerWith, served, sidewaysScrollers } from "./served-data.mjs";

const wide = (tag) => `${tag}${"x".repeat(10_240)}`;

async function noSideways(page, where, tags) {
  for (const tag of tags) {
    await waitFor(() => page.evaluate((tag) => document.body.innerHTML.includes(tag), tag), { what: `${tag} shown ${where}` });
  }
  const found = await sidewaysScrollers(page);
  assert(found.length === 0, `nothing scrolls sideways ${where}: ${found.join("; ")}`);
}

/** The select keeps inside `box` and cuts its text with an ellipsis. */
async function selectFits(select, what) {
  const fit = await select.evaluate((el) => {
    const box = el.closest('[role="dialog"], .card') ?? document.body;
    return {
      inside: el.getBoundingClientRect().right <= box.getBoundingClientRect().right + 0.5,
      cut: getComputedStyle(el).textOverflow === "ellipsis" && getComputedStyle(el).whiteSpace === "nowrap",
    };
  });
  assert(fit.inside && fit.cut, `${what} stays in its box and cuts the name: ${JSON.stringify(fit)}`);
}

async function serveWideTexts(session) {
  const today = todayInZone();
  const monday = mondayOf(today);
  const status = await served(session, "/status");
  await answerWith(session, "GET", "/status", {
    ...status,
    organization: { ...status.organization, name: wide("Firma") },
    employee: { ...status.employee, firstName: wide("Vorname"), lastName: wide("Nachname") },
  });
  const projects = (await served(session, "/projects")).projects.map((p, i) => ({ ...p, name: wide(`Projekt${i}`) }));
  await answerWith(session, "GET", "/projects", { projects });
  const workLocations = (await served(session, "/work-locations")).workLocations.map((l, i) => ({ ...l, name: wide(`Ort${i}`) }));
  await answerWith(session, "GET", "/work-locations", { workLocations });

  const week = await served(session, `/week?date=${today}`);
  const days = week.days.map((d, i) =>
    i === 0 ? { ...d, holiday: { name: wide("Feiertag"), fraction: 1 } } : i === 1 ? { ...d, absence: { kind: wide("Art"), dayPart: "full" } } : d,
  );
  await answerWith(session, "GET", "/week", { ...week, days });

  const day = await served(session, `/day?date=${monday}`);
  const entry = day.sessions[0];
  assert(entry, "the dev server has an entry on this week's Monday");
  const request = { allowed: "request", reason: "past_week", message: wide("Regel") };
  const sessions = [
    { ...entry, note: wide("Notiz"), projectId: projects[0].id, workLocationId: workLocations[0].id, policy: request },
    { ...entry, id: randomUUID(), policy: { allowed: "none", reason: "locked", message: wide("Sperre") } },
  ];
  await answerWith(session, "GET", "/day", {
    ...day,
    sessions,
    holiday: { name: wide("Tagesfeiertag"), fraction: 1 },
    absence: { kind: wide("Art"), dayPart: "half" },
    lock: { kind: "approved", message: wide("Freigabe") },
    policy: { create: { ...request, message: wide("Neu") }, update: request },
    requests: [
      {
        id: randomUUID(),
        kind: "update",
        sessionId: entry.id,
        createdAt: entry.startAt,
        reason: wide("Grund"),
        proposed: { startTime: wide("Beginn"), endTime: wide("Ende"), breakMinutes: 30, projectId: null, note: null },
      },
    ],
    punches: [{ id: randomUUID(), type: wide("Typ"), at: entry.startAt, applied: false, rejectReason: wide("Ablehnung") }],
  });
  await session.control.fault({
    kind: "respond",
    path: "/sessions/*",
    method: "POST",
    status: 400,
    body: { error: { code: "validation", message: wide("Fehler"), reason: "overlap" } },
  });
  return monday;
}

async function everyPlace(session) {
  const { page } = session;
  const monday = await serveWideTexts(session);
  await connect(session);
  await noSideways(page, "on the clock screen", ["Firma", "Vorname", "Projekt0"]);
  await selectFits(page.getByLabel("Projekt"), "the clock screen's project choice");

  await page.getByRole("button", { name: "Einstellungen", exact: true }).click();
  await noSideways(page, "on the settings screen", ["Angemeldet als", "Nachname"]);

  await page.getByRole("button", { name: "Heute", exact: true }).click();
  await page.locator('section[aria-busy="false"]').first().waitFor();
  await noSideways(page, "on the today screen", ["Feiertag", "A Abwesend"]);

  await openDay(page, monday);
  await noSideways(page, "in the day view", ["Tagesfeiertag", "Freigabe", "Notiz", "Projekt0", "Ort0", "Sperre", "Grund", "Beginn", "Ende", "Typ", "Ablehnung"]);

  await page.getByRole("button", { name: "Bearbeiten", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Eintrag bearbeiten" });
  await dialog.waitFor();
  await noSideways(page, "in the editor", ["Regel"]);
  await selectFits(dialog.getByLabel("Projekt"), "the editor's project choice");
  await selectFits(dialog.getByLabel("Arbeitsort"), "the editor's work-location choice");
  await dialog.getByLabel("Begründung").fill("Korrektur");
  await dialog.getByRole("button", { name: "Änderung beantragen" }).click();
  await noSideways(page, "with the server's error in the editor", ["Fehler"]);

  await dialog.getByRole("button", { name: "Eintrag löschen …" }).click();
  await page.getByRole("dialog", { name: "Eintrag löschen" }).waitFor();
  await noSideways(page, "in the editor's delete view", ["Notiz"]);
}

await runCases([{ name: "texts of 10 kB in every place widen no screen", run: everyPlace }]);
