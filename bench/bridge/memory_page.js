// Run in the real window's page by bench/bridge/memory.py (placeholders filled in): many
// bridge round trips and HTTP requests through the document's own client, with a marked
// request between the batches so that the runner samples memory there.
const shell = window.horvantShell;
__DOCUMENT_CLIENT__
const mark = async (what) => { await shellFetch("__URL__?mark=" + what, { method: "GET", headers: [] }).then((r) => r.text()); };
await mark("start");
for (let i = 0; i < 20000; i++) await shell.invoke("links.get_current", {});
await mark("trips20000");
for (let i = 0; i < 20000; i++) await shell.invoke("links.get_current", {});
await mark("trips40000");
for (let i = 0; i < 3000; i++) await (await shellFetch("__URL__", { method: "GET", headers: [["Accept", "application/json"]] })).json();
await mark("fetch3000");
for (let i = 0; i < 3000; i++) await (await shellFetch("__URL__", { method: "GET", headers: [["Accept", "application/json"]] })).json();
await mark("fetch6000");
return { done: true };
