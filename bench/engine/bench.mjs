#!/usr/bin/env node
// Engine benchmark: the local apply of a punch, and the upload of 1,000 queued
// punches against the dev server on loopback. Prints medians; not part of ctest.
//   node bench/engine/bench.mjs [--runs N]
import { createJiti } from "jiti";
import { performance } from "node:perf_hooks";
import { controlClient } from "../../tools/dev-server/control-client.mjs";
import { demoApiKey, startDevServer } from "../../tools/dev-server/index.mjs";

const runsArg = process.argv.indexOf("--runs");
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 9;

const jiti = createJiti(import.meta.url);
const core = (name) => jiti.import(new URL(`../../web/core/${name}.ts`, import.meta.url).href);
const { submitPunch, syncQueue } = await core("punches/punch");
const ledger = await core("punches/ledger");
const state = await core("app-state/app-state");
const { resetEngineForTests } = await core("testing/engine-reset");

function memoryStore() {
  const data = new Map();
  return {
    get: async (key) => data.get(key),
    set: async (key, value) => void data.set(key, value),
    delete: async (key) => void data.delete(key),
  };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Time spent inside HTTP exchanges, the body read included.
let inRequestsMs = 0;
const realFetch = globalThis.fetch;
globalThis.fetch = async (...args) => {
  const t0 = performance.now();
  const response = await realFetch(...args);
  const body = await response.arrayBuffer();
  inRequestsMs += performance.now() - t0;
  return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
};

const server = await startDevServer({ port: 0 });
const control = controlClient(server.url);

function freshPage() {
  resetEngineForTests(memoryStore());
  state.updateState({ baseUrl: server.url, apiKey: demoApiKey, connected: true, online: true, booted: true });
}

// A server address that refuses connections: the uploads that punches start
// fail at once, so that no server status replaces the local snapshot meanwhile.
const gone = await startDevServer({ port: 0 });
await gone.close();

async function localApply(samples) {
  freshPage();
  state.updateState({ baseUrl: gone.url });
  const cycle = ["clock_in", "break_start", "break_end", "clock_out"];
  const times = [];
  for (let i = 0; i < samples; i++) {
    // Offline: nothing stands between the call and the local apply.
    state.updateState({ online: false });
    let appliedAt = null;
    const before = state.getState().clock;
    const stop = state.subscribe(() => {
      if (appliedAt === null && state.getState().clock !== before) appliedAt = performance.now();
    });
    const t0 = performance.now();
    // Shown once the store holds it (here a store in memory, which answers at once).
    await submitPunch(cycle[i % cycle.length], null);
    stop();
    if (appliedAt === null) throw new Error(`punch ${i} was not applied: ${state.getState().error}`);
    times.push(appliedAt - t0);
    await pause(2); // the next punch must be later than this one
  }
  return times;
}

function pastPunches(count) {
  const end = Date.now() - 60_000;
  return Array.from({ length: count }, (_, i) => ({
    clientId: crypto.randomUUID(),
    type: i % 2 === 0 ? "clock_in" : "clock_out",
    at: new Date(end - (count - i) * 1000).toISOString(),
    projectId: null,
  }));
}

async function upload(count) {
  await control.reset();
  freshPage();
  ledger.loadLedger({ queue: pastPunches(count), clock: null, rejected: [] });
  inRequestsMs = 0;
  const t0 = performance.now();
  await syncQueue();
  const total = performance.now() - t0;
  if (state.getState().queue.length !== 0 || state.getState().error) {
    throw new Error(`upload incomplete: ${state.getState().queue.length} left, ${state.getState().error}`);
  }
  return { total, outside: total - inRequestsMs };
}

// A status taken while `count` punches wait that the server does not know yet: every one of them
// is replayed on it. The first of a page's life finds no local date worked out yet.
async function statusTaken(count, fresh) {
  freshPage();
  const waiting = pastPunches(count);
  const status = (await control.state()).status;
  ledger.loadLedger({ queue: waiting, clock: null, rejected: [] });
  if (fresh) await core("clock/day-math").then((m) => m.resetLocalDateMemoForTests?.());
  const ticket = ledger.ask();
  const t0 = performance.now();
  await ledger.take(ticket, { status: { ...status, since: null, state: "out" } }, "status");
  const ms = performance.now() - t0;
  if (state.getState().clock?.since !== waiting.at(-1).at) throw new Error("the waiting punches were not replayed");
  return ms;
}

const statusFirst = await statusTaken(20_000, true);
const statusAgain = [];
for (let r = 0; r < runs; r++) statusAgain.push(await statusTaken(20_000, false));

await localApply(50); // warm-up
const apply = [];
for (let r = 0; r < runs; r++) apply.push(median(await localApply(200)));

await upload(1000); // warm-up
const uploads = [];
for (let r = 0; r < runs; r++) uploads.push(await upload(1000));

await server.close();

const totals = uploads.map((u) => u.total);
const shares = uploads.map((u) => (100 * u.outside) / u.total);
console.log(`runs: ${runs}`);
console.log(`local apply (submitPunch call -> snapshot in state): median ${median(apply).toFixed(3)} ms (per-run medians ${apply.map((x) => x.toFixed(3)).join(", ")})`);
console.log(`a status taken with 20,000 waiting (all replayed on it): ${statusFirst.toFixed(1)} ms the first time in a page's life, then median ${median(statusAgain).toFixed(1)} ms`);
console.log(`upload of 1,000 queued punches: median ${median(totals).toFixed(1)} ms total, ${median(uploads.map((u) => u.outside)).toFixed(1)} ms outside the requests (${median(shares).toFixed(1)} %)`);
