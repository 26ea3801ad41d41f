// Connecting the document in its plain-browser path: by address and key, by link, and
// what the connect screen says when that fails or the server later refuses the key.
import { assert, settle, connect, connectByForm, devServerUrl, runCases, screenshot, waitForText } from "./harness.mjs";

const unreachable = "Server nicht erreichbar. Pr\u00fcfe die Adresse und die Verbindung.";

async function errorText(page) {
  const alert = page.getByRole("alert");
  await alert.waitFor();
  return (await alert.textContent()).trim();
}

await runCases([
  {
    name: "addresses that lead nowhere keep both texts and say why",
    async run({ page, apiKey }) {
      const button = page.getByRole("button", { name: "Verbinden" });
      assert(await button.isDisabled(), "Verbinden disabled without a key");
      await settle(page);
      await screenshot(page, "connect-dark");
      for (const [server, expected] of [
        ["http://[nope", "Server-Adresse ist keine g\u00fcltige URL."],
        ["https://nowhere.invalid", unreachable],
        ["http://localhost:3000", unreachable],
      ]) {
        await connectByForm(page, { server, key: apiKey });
        await page.getByText(expected, { exact: true }).waitFor();
        assert((await errorText(page)) === expected, `error for ${server}`);
        assert((await page.getByLabel("Server").inputValue()) === server, "server text kept");
        assert((await page.getByLabel("API-Key").inputValue()) === apiKey, "key text kept");
        assert(!(await button.isDisabled()), "Verbinden usable again");
      }
      // The error stands in the form between the key and the button.
      const [key, error, submit] = await Promise.all(
        [page.getByLabel("API-Key"), page.getByRole("alert"), button].map((l) => l.boundingBox()),
      );
      assert(key.y + key.height <= error.y && error.y + error.height <= submit.y, `the error above "Verbinden": ${JSON.stringify({ key, error, submit })}`);
      await waitForText(page, "Wartet auf einen Verbindungslink (horvant://connect).");
    },
  },
  {
    name: "a refused key leaves the screen with its error",
    async run({ page, control }) {
      await connectByForm(page, { server: devServerUrl, key: "hv_falsch" });
      await page.getByText("API-Key ung\u00fcltig oder widerrufen.", { exact: true }).waitFor();
      assert((await page.getByLabel("API-Key").inputValue()) === "hv_falsch", "key kept");
      const statusCalls = (await control.requests()).filter((r) => r.method === "GET" && r.path === "/status");
      assert(statusCalls.length === 1, "one status request");
      assert(statusCalls[0].headers.authorization === "Bearer hv_falsch", "key sent as bearer token");
    },
  },
  {
    name: "address and key connect and show the tabs on the clock tab",
    async run(session) {
      const { page, control, apiKey } = session;
      await connect(session);
      await waitForText(page, "Musterfirma GmbH \u00b7 Erika Mustermann");
      assert((await page.getByRole("button", { name: "Stempeln", exact: true }).getAttribute("aria-current")) === "page", "clock tab");
      await waitForText(page, "Nicht eingestempelt");
      const requests = await control.requests();
      assert(
        requests.some((r) => r.method === "GET" && r.path === "/status" && r.headers.authorization === `Bearer ${apiKey}`),
        "status asked with the key",
      );
      // Without the shell the key lives for the page's life only; the address stays stored.
      await page.reload();
      await page.getByRole("button", { name: "Verbinden" }).waitFor();
      assert((await page.getByLabel("Server").inputValue()) === devServerUrl, "address offered after reload");
    },
  },
  {
    name: "a connection link in the query string connects",
    colorScheme: "light",
    async run({ page, control, doc }) {
      const { token } = await control.createToken();
      await page.goto(`${doc.url}?token=${encodeURIComponent(token)}&url=${encodeURIComponent(devServerUrl)}`);
      await page.getByRole("navigation", { name: "Bereiche" }).waitFor();
      await waitForText(page, "Musterfirma GmbH \u00b7 Erika Mustermann");
      const connects = (await control.requests()).filter((r) => r.method === "POST" && r.path === "/connect");
      assert(connects.length === 1, "one connect request");
      assert(JSON.parse(connects[0].body).token === token, "the link's token was sent");
    },
  },
  {
    name: "a key the server later refuses offers to discard it and keeps the address",
    colorScheme: "light",
    async run(session) {
      const { page, control } = session;
      await connect(session);
      await control.revokeApiKeys();
      // Focus is one of the triggers that read the server's status.
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await page.getByText("Der Server hat den gespeicherten Zugang abgelehnt.", { exact: false }).waitFor();
      assert((await page.getByLabel("Server").inputValue()) === devServerUrl, "stored address offered");
      await settle(page);
      await screenshot(page, "connect-light");
      await page.getByRole("button", { name: "verwirf die Zugangsdaten" }).click();
      await page.getByText("Der Server hat den gespeicherten Zugang abgelehnt.", { exact: false }).waitFor({ state: "detached" });
      assert((await page.getByLabel("Server").inputValue()) === devServerUrl, "address kept");
      assert(
        (await page.evaluate(() => localStorage.getItem("horvant:baseUrl"))) === JSON.stringify(devServerUrl),
        "address kept in the store",
      );
    },
  },
]);
