// Run in the real window's page (through the test binary's page probe): shows the clock
// screen's project choice in the dark and in the light theme, then the day view with the
// pointer of the test over "Vorheriger Tag", and takes that view away under the still
// pointer. At each step it tells the test where to look and waits for the test's Control key.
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
const signal = (what, query) => fetch(`http://localhost:3999/api/v1/probe/${what}?${new URLSearchParams(query)}`).catch(() => undefined);
let acks = 0;
window.addEventListener("keyup", (event) => {
  if (event.key === "Control") acks += 1;
}, true);
const step = async (what, query) => {
  const before = acks;
  await signal(what, query);
  await until(() => acks > before, `the test's answer to ${what}`);
};

await until(() => document.querySelector('nav[aria-label="Bereiche"]'), "the tabs");
for (const [theme, label] of [["dark", "Dunkel"], ["light", "Hell"]]) {
  button("Einstellungen").click();
  (await until(() => button(label), "the theme picker")).click();
  await until(() => document.documentElement.dataset.theme === theme, `the theme ${theme}`);
  button("Stempeln").click();
  const select = await until(() => document.querySelector("select"), "the project choice");
  const r = select.getBoundingClientRect();
  // Inside the border, left of the text.
  await step(theme, { at: `${Math.round(r.left + 6)},${Math.round(r.top + r.height / 2)}` });
}

button("Heute").click();
(await until(() => button("Bearbeiten"), "the today list")).click();
const previous = await until(() => button("Vorheriger Tag"), "the day view");
const r = previous.getBoundingClientRect();
await signal("hover", { at: `${Math.round(r.left + r.width / 2)},${Math.round(r.top + r.height / 2)}` });
// The test's pointer rests on the button until the page shows its tooltip.
const tip = previous.querySelector("[data-tooltip]");
await until(() => previous.matches(":hover") && tip && getComputedStyle(tip).opacity === "1", "the tooltip under the pointer");
await step("hovered", {});
button("Woche").click();
await until(() => !previous.isConnected, "the day view to go");
await step("gone", {});
return { ok: true };
