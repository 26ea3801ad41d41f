// The settings screen in the plain-browser path: the theme changes the look at once,
// disconnecting asks first and returns to the connect screen with the address kept.
import { assert, connect, devServerUrl, runCases, screenshot, settle, waitFor, waitForText } from "./harness.mjs";

const dark = "rgb(8, 8, 10)";
const light = "rgb(246, 246, 243)";

const background = (page) => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
const surface = (page) =>
  page.evaluate(() => getComputedStyle(document.querySelector("[role='radiogroup']")).backgroundColor);

async function expectLook(page, colour, what) {
  await waitFor(async () => (await background(page)) === colour, { what: `${what}: background ${colour}` });
}

await runCases([
  {
    name: "the theme switch changes the look at once and follows the system under System",
    async run(session) {
      const { page } = session;
      await connect(session);
      await page.getByRole("button", { name: "Einstellungen", exact: true }).click();
      await page.getByRole("radiogroup", { name: "Darstellung" }).waitFor();
      assert((await page.getByRole("radio", { name: "System" }).getAttribute("aria-checked")) === "true", "System chosen");
      await expectLook(page, dark, "system dark");
      const darkInset = await surface(page);
      await settle(page);
      await screenshot(page, "settings-dark");

      await page.getByRole("radio", { name: "Hell" }).click();
      await expectLook(page, light, "Hell");
      assert((await page.evaluate(() => document.documentElement.dataset.theme)) === "light", "data-theme light");
      assert((await surface(page)) !== darkInset, "the picker changed with the page");
      assert(
        JSON.parse(await page.evaluate(() => localStorage.getItem("horvant:settings"))).theme === "light",
        "theme stored",
      );
      await settle(page);
      await screenshot(page, "settings-light");

      await page.getByRole("radio", { name: "System" }).click();
      await expectLook(page, dark, "System under a dark preference");
      assert((await page.evaluate(() => document.documentElement.hasAttribute("data-theme"))) === false, "no data-theme");
      await page.emulateMedia({ colorScheme: "light" });
      await expectLook(page, light, "System after the system turned light");
      await page.getByRole("radio", { name: "Dunkel" }).click();
      await expectLook(page, dark, "Dunkel under a light preference");
      assert(
        (await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)) === "dark",
        "colour scheme dark",
      );

      // The stored theme is applied when the page starts again.
      await page.reload();
      await page.getByRole("button", { name: "Verbinden" }).waitFor();
      await expectLook(page, dark, "Dunkel after reload");
    },
  },
  {
    name: "outside the shell the switches are disabled and the web app opens in a tab",
    colorScheme: "light",
    async run(session) {
      const { page } = session;
      await connect(session);
      await page.getByRole("button", { name: "Einstellungen", exact: true }).click();
      await waitForText(page, "Nur in der Desktop-App verf\u00fcgbar.");
      assert(await page.getByRole("switch", { name: "Beim Anmelden starten" }).isDisabled(), "autostart disabled");
      assert(await page.getByRole("switch", { name: "Immer im Vordergrund" }).isDisabled(), "always on top disabled");
      await waitForText(page, "Horvant Desktop 0.2.1");
      await waitForText(page, devServerUrl);
      await waitForText(page, "Erika Mustermann");
      await waitForText(page, "Musterfirma GmbH");
      const [tab] = await Promise.all([
        page.context().waitForEvent("page"),
        page.getByRole("button", { name: "Web-App \u00f6ffnen" }).click(),
      ]);
      await waitFor(() => tab.url().startsWith(devServerUrl), { what: "the web app's tab" });
      await tab.close();
    },
  },
  {
    name: "disconnecting asks first, names the waiting punch and keeps the address",
    async run(session) {
      const { page } = session;
      await connect(session);
      await session.stopServer();
      await page.getByRole("button", { name: "Einstempeln" }).click();
      await waitForText(page, "Offline, 1 Buchung wartet auf die \u00dcbertragung.");
      await page.getByRole("button", { name: "Einstellungen", exact: true }).click();
      await page.getByRole("button", { name: "Trennen" }).click();
      const question =
        "Der API-Key wird auf diesem Ger\u00e4t gel\u00f6scht, 1 nicht \u00fcbertragene Buchungen gehen verloren. " +
        "In der Web-App bleibt er g\u00fcltig, bis du ihn dort unter Einstellungen, Apps widerrufst.";
      await waitForText(page, question, "the confirmation");
      await settle(page);
      await screenshot(page, "settings-confirm-dark");
      await page.getByRole("button", { name: "Abbrechen" }).click();
      await page.getByText(question).waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Trennen" }).click();
      await page.getByRole("button", { name: "Trennen" }).last().click();
      await page.getByRole("button", { name: "Verbinden" }).waitFor();
      assert((await page.getByLabel("Server").inputValue()) === devServerUrl, "address kept");
      assert((await page.getByLabel("API-Key").inputValue()) === "", "key empty");
      const stored = await page.evaluate(() => ({
        queue: localStorage.getItem("horvant:queue"),
        baseUrl: localStorage.getItem("horvant:baseUrl"),
        clock: localStorage.getItem("horvant:clock"),
      }));
      assert(stored.queue === "[]", `queue emptied: ${stored.queue}`);
      assert(stored.clock === "null", `clock dropped: ${stored.clock}`);
      assert(stored.baseUrl === JSON.stringify(devServerUrl), "address stored");
    },
  },
]);
