// @vitest-environment jsdom
// A server status against the punches that still wait for the server's verdict, over the dev server.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../server/api";
import type { Organization, Punch, PunchResponse } from "../server/records";
import { submitPunch, syncQueue } from "./punch";
import { addPunch } from "./ledger";
import { rejectedToday } from "./rejected";
import { applyStatus, refreshStatus } from "./server-status";
const statusReplayLimit = 200;
import { getState, orgTimeZone, updateState } from "../app-state/app-state";
import { freshPage, pastPunches, serverStatus, startServer, waitFor, waitingAsStored, type ServerFixture } from "../testing/fixtures";

let fx: ServerFixture;

beforeAll(async () => {
  fx = await startServer();
});
afterAll(async () => {
  await fx.server.close();
});
beforeEach(async () => {
  await freshPage(fx);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
});

/** Holds every punch post until `answer`; status and sync still reach the dev server. */
function holdPosts() {
  const held: Array<() => void> = [];
  const post = vi.spyOn(api, "punch").mockImplementation(
    (connection, punch) =>
      new Promise<PunchResponse>((resolve, reject) => {
        held.push(() => {
          post.mockRestore();
          api.punch(connection, punch).then(resolve, reject);
        });
      }),
  );
  return { post, answer: () => held.splice(0).forEach((go) => go()) };
}

describe("a status read while punches wait", () => {
  it("keeps a clock-in whose post is open, and the status wins once it is answered", async () => {
    expect(await refreshStatus()).toBe(true);
    expect(getState().clock?.status).toBe("out");
    const held = holdPosts();
    const punch = submitPunch("clock_in", null);
    await waitFor(() => held.post.mock.calls.length > 0, "the post");

    // What a window focus or the minute's timer runs: an upload with nothing to send, then the status.
    await syncQueue();
    expect((await serverStatus(fx.control)).state).toBe("out");
    expect(getState().clock?.status).toBe("in");
    expect(getState().clock?.since).toBe(held.post.mock.calls[0][1].at);

    held.answer();
    await punch;
    expect(getState().queue).toEqual([]);
    expect(getState().clock?.status).toBe("in");
    expect(getState().clock?.since).toBe((await serverStatus(fx.control)).since);
  });

  it("lays the punches a half-answered upload left over the status it brought", async () => {
    expect(await refreshStatus()).toBe(true);
    const waiting: Punch[] = pastPunches(2, ["clock_in", "break_start"]);
    for (const punch of waiting) await addPunch(punch);
    // The server takes and names the first punch only, and then nothing more: the break waits.
    const realSync = api.sync.bind(api);
    let uploads = 0;
    vi.spyOn(api, "sync").mockImplementation((connection, punches) => realSync(connection, uploads++ === 0 ? punches.slice(0, 1) : []));
    await syncQueue();
    expect(getState().queue).toEqual(waiting.slice(1));
    expect((await serverStatus(fx.control)).state).toBe("in");
    expect(getState().clock?.status).toBe("break");
    expect(getState().clock?.since).toBe(waiting[1].at);
  });

  it("gives the server the last word once nothing waits", async () => {
    updateState({
      clock: { status: "break", since: new Date().toISOString(), projectId: null, today: (await serverStatus(fx.control)).today, serverSyncedAt: null },
    });
    expect(await refreshStatus()).toBe(true);
    expect(getState().clock?.status).toBe("out");
  });

  it("takes every status however many punches wait, and replays all of them on it", async () => {
    const server = await serverStatus(fx.control);
    const waiting = pastPunches(statusReplayLimit + 51, ["clock_in", "clock_out"]);
    waitingAsStored(waiting);
    applyStatus({ ...server, today: { ...server.today, targetMinutes: 123 } });
    await waitFor(() => getState().clock?.today.targetMinutes === 123, "the status's day summary");
    // The last waiting punch is a clock-in: replayed on top of the server's "out".
    expect(getState().clock?.status).toBe("in");
    expect(getState().clock?.since).toBe(waiting.at(-1)?.at);
  });
});

describe("an organisation zone the day math does not know", () => {
  async function unknownZone(): Promise<Organization> {
    const organization = { ...(await serverStatus(fx.control)).organization, timezone: "Mars/Olympus" };
    updateState({ organization });
    return organization;
  }

  it("counts as Europe/Berlin", async () => {
    await unknownZone();
    expect(orgTimeZone()).toBe("Europe/Berlin");
  });

  it("still makes a punch without a clock snapshot", async () => {
    await unknownZone();
    updateState({ online: false, clock: null });
    await submitPunch("clock_in", null);
    expect(getState().error).toBeNull();
    expect(getState().clock?.status).toBe("in");
    expect(getState().queue.map((p) => p.type)).toEqual(["clock_in"]);
  });

  it("still lists today's refused punches", async () => {
    await unknownZone();
    const at = new Date().toISOString();
    updateState({ rejected: [{ clientId: crypto.randomUUID(), type: "clock_in", at, reason: "already_in" }] });
    expect(rejectedToday().map((r) => r.at)).toEqual([at]);
  });
});

