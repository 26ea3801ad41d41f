// Shared pieces of the engine's tests: a dev server on a free loopback port and
// small helpers to reach into the plain-browser store.
import { controlClient, type ControlClient, type ReceivedRequest } from "../../../tools/dev-server/control-client.mjs";
import { demoApiKey, startDevServer, type DevServer } from "../../../tools/dev-server/index.mjs";
import type { Punch, PunchType, Status } from "../server/records";
import { getState, updateState } from "../app-state/app-state";
import { loadLedger } from "../punches/ledger";
import { resetEngineForTests } from "./engine-reset";

export { demoApiKey };

export interface ServerFixture {
  server: DevServer;
  control: ControlClient;
}

export async function startServer(): Promise<ServerFixture> {
  const server = await startDevServer({ port: 0 });
  return { server, control: controlClient(server.url) };
}

/** A fresh page connected to the server with the demo key, over the browser's storage. */
export async function freshPage(fixture: ServerFixture): Promise<void> {
  await fixture.control.reset();
  localStorage.clear();
  resetEngineForTests();
  updateState({ baseUrl: fixture.server.url, apiKey: demoApiKey, connected: true, online: true, booted: true });
}

export function stored(key: string): unknown {
  const text = localStorage.getItem(`horvant:${key}`);
  return text === null ? undefined : (JSON.parse(text) as unknown);
}

export async function waitFor(condition: () => boolean | Promise<boolean>, what: string, timeoutMs = 15_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

/** The API requests the server received, as "METHOD /path". */
export async function requestLines(control: ControlClient): Promise<string[]> {
  return (await control.requests()).filter((r) => r.method !== "OPTIONS").map((r) => `${r.method} ${r.path}`);
}

export async function syncBodies(control: ControlClient): Promise<Punch[][]> {
  const requests: ReceivedRequest[] = await control.requests();
  return requests
    .filter((r) => r.method === "POST" && r.path === "/sync")
    .map((r) => (JSON.parse(r.body ?? "{}") as { punches: Punch[] }).punches);
}

export async function serverStatus(control: ControlClient): Promise<Status> {
  return (await control.state()).status as Status;
}

export async function serverPunchIds(control: ControlClient): Promise<string[]> {
  const punches = (await control.state()).punches as Array<{ clientId: string }>;
  return punches.map((p) => p.clientId);
}

/** Punches one second apart, ending a minute ago, cycling through `types`. */
export function pastPunches(count: number, types: readonly PunchType[]): Punch[] {
  const end = Date.now() - 60_000;
  return Array.from({ length: count }, (_, i) => ({
    clientId: crypto.randomUUID(),
    type: types[i % types.length],
    at: new Date(end - (count - i) * 1000).toISOString(),
    projectId: null,
  }));
}

/** Punches waiting in the queue as a file at boot would hold them, beside the clock shown now. */
export function waitingAsStored(punches: readonly Punch[]): void {
  const { clock, rejected } = getState();
  loadLedger({ queue: punches, clock, rejected });
}
