// Clocking in the plain-browser path against the dev server: every punch shows on the card
// at once and arrives at the server; punches wait while the server does not answer and go
// up when it answers again; a punch the server refuses is reported.
import { assert, settle, connect, runCases, screenshot, waitFor, waitForText } from "./harness.mjs";

const kundenportal = "a1c2e3f4-0b1d-4c2e-8f3a-1b2c3d4e5f01";

async function serverStatus(control) {
  return (await control.state()).status;
}

async function punchTypes(control) {
  return (await control.state()).punches.map((p) => p.type);
}

async function waitForServerState(control, state) {
  await waitFor(async () => (await serverStatus(control)).state === state, { what: `server state ${state}` });
}

const focus = (page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));

await runCases([
  {
    name: "clock in with a project, take a break and clock out",
    async run(session) {
      const { page, control } = session;
      await connect(session);
      const project = page.getByLabel("Projekt");
      await project.selectOption({ label: "KP-12 Kundenportal" });
      await page.getByRole("button", { name: "Einstempeln" }).click();
      await page.getByText(/^Gestempelt seit \d\d:\d\d \u00b7 0:00 h$/).waitFor();
      await waitForText(page, "Kundenportal");
      assert((await project.count()) === 0, "no project choice while clocked in");
      await waitForServerState(control, "in");
      assert((await serverStatus(control)).projectId === kundenportal, "server got the project");
      await page.getByRole("button", { name: "Ausstempeln" }).waitFor();

      await page.getByRole("button", { name: "Pause starten" }).click();
      await page.getByText(/^Pause seit \d\d:\d\d \u00b7 0:00 h$/).waitFor();
      await waitForServerState(control, "break");

      await page.getByRole("button", { name: "Pause beenden" }).click();
      await page.getByText(/^Gestempelt seit /).waitFor();
      await waitForServerState(control, "in");
      await settle(page);
      await screenshot(page, "clock-in-dark");

      await page.getByRole("button", { name: "Ausstempeln" }).click();
      await waitForText(page, "Nicht eingestempelt");
      await waitForServerState(control, "out");
      assert(
        JSON.stringify(await punchTypes(control)) === JSON.stringify(["clock_in", "break_start", "break_end", "clock_out"]),
        "four punches at the server in order",
      );
      await page.getByRole("button", { name: "Einstempeln" }).waitFor();
      assert((await page.getByLabel("Projekt").inputValue()) === kundenportal, "the project choice is kept");
      await waitForText(page, "0:00 h von 8:00 h");
      await waitForText(page, "Noch 8:00 h offen");
      await page.getByRole("button", { name: "Einstellungen", exact: true }).click();
      await page.getByText(/^\d\d:\d\d$/).waitFor();

      // German text needs only the latin subsets; the latin-ext files stay unloaded.
      await page.evaluate(() => document.fonts.ready);
      const fonts = await page.evaluate(() =>
        performance
          .getEntriesByType("resource")
          .map((e) => new URL(e.name).pathname)
          .filter((p) => p.endsWith(".woff2")),
      );
      assert(fonts.some((f) => /\/instrument-sans-latin-[\w-]{8}\.woff2$/.test(f)), `text face loaded: ${fonts}`);
      assert(fonts.some((f) => /\/jetbrains-mono-latin-[\w-]{8}\.woff2$/.test(f)), `mono face loaded: ${fonts}`);
      assert(!fonts.some((f) => f.includes("latin-ext")), `no latin-ext file: ${fonts}`);
    },
  },
  {
    name: "clock screen in the light theme",
    colorScheme: "light",
    async run(session) {
      const { page, control } = session;
      await connect(session);
      await page.getByRole("button", { name: "Einstempeln" }).click();
      await page.getByText(/^Gestempelt seit /).waitFor();
      await waitForServerState(control, "in");
      await settle(page);
      await screenshot(page, "clock-in-light");
      await page.getByRole("button", { name: "Ausstempeln" }).click();
      await waitForText(page, "Nicht eingestempelt");
      await screenshot(page, "clock-out-light");
    },
  },
  {
    name: "punches wait while the server does not answer and go up when it answers again",
    async run(session) {
      const { page, control } = session;
      await connect(session);
      await waitForText(page, "Nicht eingestempelt");
      // The check before the punch and the upload get no answer at all.
      await control.fault({ kind: "hang", method: "GET", path: "/status", times: 1 });
      await control.fault({ kind: "hang", method: "POST", path: "/sync" });
      await page.getByRole("button", { name: "Einstempeln" }).click();
      await page.getByText(/^Gestempelt seit /).waitFor();
      await waitForText(page, "Offline, 1 Buchung wartet auf die \u00dcbertragung.");
      await page.getByRole("button", { name: "Pause starten" }).click();
      await page.getByText(/^Pause seit /).waitFor();
      await waitForText(page, "Offline, 2 Buchungen warten auf die \u00dcbertragung.");
      await settle(page);
      await screenshot(page, "clock-offline-dark");
      assert((await punchTypes(control)).length === 0, "nothing reached the server yet");
      assert(
        JSON.parse(await page.evaluate(() => localStorage.getItem("horvant:queue"))).length === 2,
        "both punches kept in the store",
      );

      // Down and up again: a fresh server that answers.
      await session.stopServer();
      await session.startServer();
      await focus(page);
      await waitForServerState(session.control, "break");
      assert(
        JSON.stringify(await punchTypes(session.control)) === JSON.stringify(["clock_in", "break_start"]),
        "both went up in order",
      );
      await page.getByText(/Offline|Buchung/).waitFor({ state: "detached" });
      await page.getByText(/^Pause seit /).waitFor();
      assert(JSON.parse(await page.evaluate(() => localStorage.getItem("horvant:queue"))).length === 0, "queue empty");
    },
  },
  {
    name: "a punch the server refuses is reported and listed under Heute",
    async run(session) {
      const { page, apiKey } = session;
      await connect(session);
      await waitForText(page, "Nicht eingestempelt");
      await session.stopServer();
      await page.getByRole("button", { name: "Einstempeln" }).click();
      await waitForText(page, "Offline, 1 Buchung wartet auf die \u00dcbertragung.");

      // When the server is back, another device has clocked in later than the waiting punch.
      await session.startServer();
      const later = new Date().toISOString();
      const response = await fetch(`${session.devServer.url}/api/v1/punches`, {
        method: "POST",
        headers: { Authorization: `Bearer ${apiKey}`, "Content-Type": "application/json" },
        body: JSON.stringify({
          punch: { clientId: "7d4c1f1e-3a52-4b7e-9d0c-2f6a8b9c0d11", type: "clock_in", at: later, projectId: null },
          clientNow: later,
        }),
      });
      assert(response.ok, `other device's punch: ${response.status}`);

      await focus(page);
      await waitForText(page, "Stempelung abgelehnt: Die Stempelzeit liegt vor der letzten Buchung.");
      await page.getByText(/Offline|Buchung wartet/).waitFor({ state: "detached" });
      await page.getByText(/^Gestempelt seit /).waitFor();
      await settle(page);
      await screenshot(page, "clock-rejected-dark");

      // A tab click clears the error; the notice then points to the today tab.
      await page.getByRole("button", { name: "Stempeln", exact: true }).click();
      await waitForText(page, 'Eine Stempelung wurde abgelehnt, Details unter \u201eHeute".');
    },
  },
]);
