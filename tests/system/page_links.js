// Run in the real window's page: the links present at start, then the links
// that later launches hand over, as the document sees them.
const shell = window.horvantShell;
const current = await shell.invoke("links.get_current", {});
const events = [];
shell.listen("deep-link:connect", (payload) => events.push(payload));
// Tells the test that the page listens now.
const rid = await shell.invoke("store.load", { path: "probe.json", defaults: {}, autoSave: 0 });
await shell.invoke("store.set", { rid, key: "listening", value: true });
await shell.invoke("store.save", { rid });
for (let i = 0; i < 1200 && events.length < 2; i++) await new Promise((r) => setTimeout(r, 50));
return { current, events };
