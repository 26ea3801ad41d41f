// How long Chromium lays out a long text from the server: an unbroken run (and, for
// comparison, text with blanks) of several lengths in a notice's box in the built
// document's own fonts and classes, with kerning as the page has it and without; then the
// whole way of a refused punch with a 100 kB reason, as the clock screen shows it.
//
//   node bench/document/layout.mjs [--rounds 3]
//
// Not a test: nothing fails on a figure.
import { randomUUID } from "node:crypto";
import { connect, devServerUrl, startSession } from "../../tests/browser/harness.mjs";

const args = process.argv.slice(2);
const at = args.indexOf("--rounds");
const rounds = at >= 0 ? Number(args[at + 1]) : 3;

const session = await startSession();
await connect(session);
const { page, control } = session;
await page.getByRole("button", { name: "Einstempeln" }).waitFor();
await page.evaluate(() => document.fonts.ready);

/** Milliseconds of one forced layout of `text` in a notice-like box, best of `rounds`. */
function layoutMs(text, kerning) {
  return page.evaluate(
    ({ text, kerning, rounds }) => {
      let best = Infinity;
      for (let i = 0; i < rounds; i += 1) {
        const box = document.createElement("div");
        box.className = "rounded-control border px-3.5 py-2.5 text-small leading-snug [overflow-wrap:anywhere]";
        box.style.width = "340px";
        box.style.position = "absolute";
        box.style.left = "0";
        box.style.top = "0";
        const inner = document.createElement("bdi");
        inner.style.fontKerning = kerning;
        inner.textContent = text;
        box.append(inner);
        const start = performance.now();
        document.body.append(box);
        void box.offsetHeight;
        best = Math.min(best, performance.now() - start);
        box.remove();
      }
      return best;
    },
    { text, kerning, rounds },
  );
}

const samples = {
  "one letter, unbroken": (n) => "x".repeat(n),
  "kerning pairs, unbroken": (n) => "AVTo".repeat(Math.ceil(n / 4)).slice(0, n),
  "words of 8 letters": (n) => "Abwesend ".repeat(Math.ceil(n / 9)).slice(0, n),
};

console.log("forced layout in a 340 px notice box, best of", rounds, "(ms)");
console.log("sample".padEnd(26), "length".padStart(7), "kerning".padStart(10), "no kerning".padStart(11));
for (const [name, make] of Object.entries(samples)) {
  for (const n of [2_000, 10_000, 40_000, 100_000]) {
    const text = make(n);
    const kerned = await layoutMs(text, "auto");
    const flat = await layoutMs(text, "none");
    console.log(name.padEnd(26), String(n).padStart(7), kerned.toFixed(1).padStart(10), flat.toFixed(1).padStart(11));
  }
}

// The whole way: a refusal with a reason of 100 kB, from the click to the notice on screen.
const reason = "x".repeat(100_000);
const status = await (await fetch(`${devServerUrl}/api/v1/status`, { headers: { Authorization: `Bearer ${session.apiKey}` } })).json();
const result = { clientId: randomUUID(), punchId: null, applied: false, duplicate: false, rejectReason: reason, correctedAt: null };
await control.fault({ kind: "respond", path: "/punches", method: "POST", status: 200, body: { result, status } });
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");
const layoutSeconds = async () => {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "LayoutDuration").value;
};
const before = await layoutSeconds();
const clicked = Date.now();
await page.getByRole("button", { name: "Einstempeln" }).click();
await page.getByRole("alert").filter({ hasText: "Stempelung abgelehnt" }).waitFor({ timeout: 120_000 });
const after = await layoutSeconds();
console.log(
  `refusal of 100 kB on the clock screen: ${((after - before) * 1000).toFixed(0)} ms of layout, ` +
    `${Date.now() - clicked} ms from the click to the notice`,
);

await session.close();
