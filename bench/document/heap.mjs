// Whether the document keeps anything per status read or punch: the built document in
// Chromium (browser mode, connected to the dev server), driven through its own triggers,
// with the script heap measured after forced collections and heap snapshots compared.
//
//   unshare --net sh -c 'ip link set lo up && node bench/document/heap.mjs [--reads 2000] [--punches 600]'
//
// Not a test: nothing fails on a figure.
import { startSession, connect } from "../../tests/browser/harness.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const reads = option("reads", 2000);
const punches = option("punches", 600);
const every = option("every", 200);

const session = await startSession();
await connect(session);
const { page } = session;
const cdp = await page.context().newCDPSession(page);
await cdp.send("HeapProfiler.enable");

async function collect() {
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
}

async function measure(label) {
  await collect();
  const heap = await cdp.send("Runtime.getHeapUsage");
  const dom = await cdp.send("Memory.getDOMCounters");
  console.log(
    `${label}: script heap ${(heap.usedSize / 1024).toFixed(0)} KiB, ` +
      `${dom.nodes} nodes, ${dom.jsEventListeners} listeners, ${dom.documents} document(s)`,
  );
}

/** Object counts and sizes by kind and constructor of one heap snapshot. */
async function census() {
  await collect();
  const chunks = [];
  const onChunk = (event) => chunks.push(event.chunk);
  cdp.on("HeapProfiler.addHeapSnapshotChunk", onChunk);
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  cdp.off("HeapProfiler.addHeapSnapshotChunk", onChunk);
  const snapshot = JSON.parse(chunks.join(""));
  const fields = snapshot.snapshot.meta.node_fields;
  const types = snapshot.snapshot.meta.node_types[0];
  const [type, name, size] = ["type", "name", "self_size"].map((f) => fields.indexOf(f));
  const out = new Map();
  for (let i = 0; i < snapshot.nodes.length; i += fields.length) {
    const constructorName = snapshot.strings[snapshot.nodes[i + name]].slice(0, 60);
    const key = `${types[snapshot.nodes[i + type]]} ${constructorName}`;
    const entry = out.get(key) ?? { count: 0, bytes: 0 };
    entry.count += 1;
    entry.bytes += snapshot.nodes[i + size];
    out.set(key, entry);
  }
  return out;
}

function growth(before, after) {
  const rows = [...new Set([...before.keys(), ...after.keys()])].map((key) => {
    const a = before.get(key) ?? { count: 0, bytes: 0 };
    const b = after.get(key) ?? { count: 0, bytes: 0 };
    return { key, count: b.count - a.count, bytes: b.bytes - a.bytes };
  });
  return rows.sort((x, y) => y.bytes - x.bytes).slice(0, 8);
}

async function waitForRequest(counter, before, what) {
  const end = Date.now() + 10000;
  while (counter() === before) {
    if (Date.now() > end) throw new Error(`no ${what} within 10 s`);
    await new Promise((ok) => setTimeout(ok, 2));
  }
}

let statusReads = 0;
let uploads = 0;
page.on("request", (request) => {
  const path = new URL(request.url()).pathname;
  if (path.endsWith("/status")) statusReads += 1;
  if (path.endsWith("/punches") || path.endsWith("/sync")) uploads += 1;
});

async function phase(label, count, step) {
  if (count === 0) return;
  await measure(`${label}, before`);
  let first = null;
  for (let i = 1; i <= count; i += 1) {
    await step();
    if (i % every === 0) {
      await measure(`${label}, after ${i}`);
      // The first interval is the warm-up (compiled code, caches); compare from there.
      if (first === null) first = await census();
    }
  }
  if (first !== null && count >= 2 * every) {
    console.log(`${label}: what grew from the first ${every} to the end (bytes, objects):`);
    for (const row of growth(first, await census())) {
      const signed = (n) => `${n >= 0 ? "+" : ""}${n}`;
      console.log(`  ${signed(row.bytes)} B  ${signed(row.count)}  ${row.key}`);
    }
  }
}

await new Promise((ok) => setTimeout(ok, 1500));
await phase("focus reads", reads, async () => {
  const before = statusReads;
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await waitForRequest(() => statusReads, before, "status read");
  await new Promise((ok) => setTimeout(ok, 20));
});
let clockedIn = false;
await phase("punches", punches, async () => {
  const before = uploads;
  const label = clockedIn ? "Ausstempeln" : "Einstempeln";
  await page.getByRole("button", { name: label, exact: true }).first().click();
  await waitForRequest(() => uploads, before, "punch upload");
  clockedIn = !clockedIn;
  await new Promise((ok) => setTimeout(ok, 30));
});
session.check();
await session.close();
process.exit(0);
