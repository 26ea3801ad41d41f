// Run in the real window's page by bench/bridge/run.py (placeholders filled in).
const shell = window.horvantShell;
const URL_UNDER_TEST = "__URL__";
const ROUND_TRIPS = __ROUND_TRIPS__;
const REQUESTS = __REQUESTS__;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

// The document's own client (web/core/desktop/bridge.ts and shell-commands.ts, made
// plain by document_client.mjs) is put in here: its shellFetch gives a standard Response.
__DOCUMENT_CLIENT__
const request = async (url) =>
  (await shellFetch(url, { method: "GET", headers: [["Accept", "application/json"]] })).json();

// The page's clock ticks in whole milliseconds: time batches of calls made one
// after another, and take each batch's mean as one sample.
const BATCH = 20;
for (let i = 0; i < 50; i++) await shell.invoke("links.get_current", {});
const trips = [];
for (let b = 0; b < ROUND_TRIPS / BATCH; b++) {
  const t0 = performance.now();
  for (let i = 0; i < BATCH; i++) await shell.invoke("links.get_current", {});
  trips.push((performance.now() - t0) / BATCH);
}

for (let i = 0; i < 20; i++) await request(URL_UNDER_TEST);
const requests = [];
for (let b = 0; b < REQUESTS / 10; b++) {
  const t0 = performance.now();
  for (let i = 0; i < 10; i++) await request(URL_UNDER_TEST);
  requests.push((performance.now() - t0) / 10);
}
return {
  round_trip_ms: { median: median(trips), p90: percentile(trips, 0.9), n: ROUND_TRIPS, batches: trips.length },
  http_service_ms: { median: median(requests), p90: percentile(requests, 0.9), n: REQUESTS, batches: requests.length },
};
