// Run in the real window's page (through the test binary's page probe): the settings screen
// when the store cannot be written and start at login cannot be switched on. It waits for the
// test's Control key once the screen is shown (the test makes the data folder read-only then)
// and gives what the screen says.
const wait = (ms) => new Promise((done) => setTimeout(done, ms));
const until = async (probe, what) => {
  for (let i = 0; i < 1200; i++) {
    const value = probe();
    if (value) return value;
    await wait(50);
  }
  throw new Error(`timed out waiting for ${what}`);
};
const button = (text) => [...document.querySelectorAll("button")].find((b) => (b.getAttribute("aria-label") || b.textContent.trim()) === text);
const alerts = () => [...document.querySelectorAll('[role="alert"]')];
let acks = 0;
window.addEventListener("keyup", (event) => {
  if (event.key === "Control") acks += 1;
}, true);

await until(() => document.querySelector('nav[aria-label="Bereiche"]'), "the tabs");
button("Einstellungen").click();
await until(() => button("Dunkel"), "the theme picker");
await fetch("http://localhost:3999/api/v1/probe/settings").catch(() => undefined);
await until(() => acks > 0, "the test's answer");

button("Dunkel").click();
const saved = await until(() => alerts().find((a) => a.textContent.includes("Speichern fehlgeschlagen")), "the failed write said");
button("Beim Anmelden starten").click();
const autostart = await until(() => alerts().find((a) => a.textContent.includes("Anmeldung")), "the start-at-login failure");

// How many lines the file named in a failure takes, and whether it widens the screen.
const pathLines = (alert) => {
  const path = alert.querySelector("bdi[dir=ltr]");
  if (!path) return null;
  const range = document.createRange();
  range.selectNodeContents(path);
  return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
};
return {
  saved: saved.textContent,
  savedPathLines: pathLines(saved),
  autostart: autostart.textContent,
  autostartPathLines: pathLines(autostart),
  pageWider: document.documentElement.scrollWidth > window.innerWidth,
};
