// Run in the real window's page (through the test binary's page probe): opens the entry
// editor, tells the test it is ready, then records where the focus is after every Tab the
// test types, and whether it draws the ring, until Escape; then the same for the replace question. The keys and clicks
// come from the test, as a user gives them.
const wait = (ms) => new Promise((done) => setTimeout(done, ms));
const until = async (probe, what) => {
  for (let i = 0; i < 1200; i++) {
    const value = probe();
    if (value) return value;
    await wait(50);
  }
  throw new Error(`timed out waiting for ${what}`);
};
const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
const centre = (el) => {
  const r = el.getBoundingClientRect();
  return `${Math.round(r.left + r.width / 2)},${Math.round(r.top + r.height / 2)}`;
};
const signal = (what, query) => fetch(`http://localhost:3999/api/v1/probe/${what}?${new URLSearchParams(query)}`).catch(() => undefined);
const name = (el) => (el ? el.getAttribute("aria-label") || el.textContent.trim().slice(0, 30) || el.tagName : "none");

// Whether the last Tab went with Shift: read on its way down (the web view reports no Shift
// as Tab comes up), by a listener that comes before the layers' own, which stop the key.
let shifted = false;
window.addEventListener("keydown", (event) => {
  if (event.code === "Tab") shifted = event.shiftKey;
}, true);

/** Where the focus is after each Tab or Shift+Tab while `layer` is open, and whether inside it. */
async function recordTabs(layer) {
  const steps = [];
  const up = (event) => {
    if (event.code !== "Tab") return;
    const active = document.activeElement;
    steps.push({
      shift: shifted,
      inside: !!active && layer.contains(active),
      active: name(active),
      ring: !!active && active.matches(":focus-visible"),
    });
  };
  window.addEventListener("keyup", up, true);
  return { steps, closed: until(() => !layer.isConnected, "the layer to close").finally(() => {
    window.removeEventListener("keyup", up, true);
  }) };
}

const out = {};
await until(() => document.querySelector('nav[aria-label="Bereiche"]'), "the tabs");
button("Heute").click();
(await until(() => button("Bearbeiten"), "the today list")).click();
(await until(() => button("Eintrag hinzufügen"), "the day view")).click();
const sheet = await until(() => document.querySelector('[role="dialog"]'), "the editor");
const sheetTabs = await recordTabs(sheet);
await signal("sheet-ready", { woche: centre(button("Woche")), backdrop: `${Math.round(innerWidth / 2)},8` });
// The test clicks where "Woche" stands under the panel, then on the backdrop above the
// panel, which closes the sheet: neither reaches "Woche".
await sheetTabs.closed;
out.sheet = sheetTabs.steps;
out.dayViewAfterClick = !!button("Woche");

const question = await until(() => document.querySelector('[role="alertdialog"]'), "the replace question");
const tab = () => document.querySelector('nav [aria-current="page"]')?.textContent.trim();
out.tabBeforeQuestion = tab();
const questionTabs = await recordTabs(question);
// Where "Woche" stands under the question's empty top: the tab bar lies under the question's
// own buttons, which a click there would press.
await signal("question-ready", { woche: centre(button("Woche")) });
// The test clicks there, then answers the question with Escape.
await questionTabs.closed;
out.question = questionTabs.steps;
out.tabAfterQuestion = tab();
out.dayViewAfterQuestion = !!button("Woche");
return out;
