// Run in the real window's page (through the test binary's page probe): shows the clock
// screen's project choice for the test to open, then the entry editor of a past entry for
// the test to submit by keyboard, and reads back where the failing field and its message
// stand in the sheet's scrolled body. At each step it tells the test where to act and
// waits for the test's Control key.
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
const centre = (el) => {
  const r = el.getBoundingClientRect();
  return `${Math.round(r.left + r.width / 2)},${Math.round(r.top + r.height / 2)}`;
};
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
button("Stempeln").click();
const select = await until(() => document.querySelector("select"), "the project choice");
await until(() => select.options.length > 1, "the projects");
await step("choice", { at: centre(select), width: String(innerWidth) });

// A day before today with an entry that may be changed.
button("Heute").click();
(await until(() => button("Bearbeiten"), "the today list")).click();
await until(() => button("Vorheriger Tag"), "the day view");
const heading = () => document.querySelector("h1")?.textContent;
const loaded = () => button("Bearbeiten") || document.body.textContent.includes("Keine Einträge an diesem Tag.");
for (let i = 0; i < 14 && !button("Bearbeiten"); i++) {
  const before = heading();
  button("Vorheriger Tag").click();
  await until(() => heading() !== before && loaded(), "the day before");
}
(await until(() => button("Bearbeiten"), "an entry to change")).click();
const sheet = await until(() => document.querySelector('[role="dialog"]'), "the editor");
const reason = [...sheet.querySelectorAll("label")].find((l) => l.textContent.trim() === "Begründung").control;
// The test types Shift+Tab (to "Speichern") and Return with the reason empty.
await signal("editor", {});
await until(() => document.activeElement === reason, "the focus on the reason");
const message = await until(() => document.getElementById(`${reason.id}-message`)?.closest('[role="alert"]'), "the reason's message");
let body = reason.parentElement;
while (body && getComputedStyle(body).overflowY !== "auto") body = body.parentElement;
const inView = () => {
  const outer = body.getBoundingClientRect();
  return [reason, message].every((el) => {
    const r = el.getBoundingClientRect();
    return r.top >= outer.top - 0.5 && r.bottom <= outer.bottom + 0.5;
  });
};
// Whatever brings the field into view does it on the focus: waited for, not timed.
await until(inView, "the reason and its message in view");
return {
  scrolled: body.scrollTop,
  overflows: body.scrollHeight > body.clientHeight,
  message: message.textContent.trim(),
};
