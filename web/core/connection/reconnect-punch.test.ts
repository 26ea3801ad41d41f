// @vitest-environment jsdom
// A punch whose post is still open when the user connects again: a new connection to the same
// server and employee keeps the queue and the clock, so a post that then fails leaves the
// punch queued; any other connection must not get it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, ApiError, NetworkError } from "../server/api";
import { answerReplaceQuestion, connectWithLink } from "./connection";
import { localDate } from "../clock/day-math";
import { submitPunch } from "../punches/punch";
import type { ConnectResponse, Employee, Status } from "../server/records";
import { getState, updateState } from "../app-state/app-state";
import { stored, waitFor } from "../testing/fixtures";
import { resetEngineForTests } from "../testing/engine-reset";

const server = "http://127.0.0.1:9";
const otherServer = "http://127.0.0.1:10";
const erika: Employee = { id: "44444444-4444-4444-8444-444444444444", firstName: "Erika", lastName: "Muster" };
const max: Employee = { id: "88888888-8888-4888-8888-888888888888", firstName: "Max", lastName: "Muster" };
const organization = { id: "org", name: "Firma", timezone: "Europe/Berlin" };

function outStatus(employee: Employee): Status {
  const now = new Date();
  return {
    employee,
    organization,
    state: "out",
    since: null,
    projectId: null,
    today: { date: localDate(now), workedMinutes: 0, breakMinutes: 0, targetMinutes: 480, balanceMinutes: -480, flags: [] },
    serverTime: now.toISOString(),
    clockOffsetSeconds: 0,
    openBreakMinutes: 0,
  };
}

interface Case {
  name: string;
  baseUrl: string;
  employee: Employee;
  failure: unknown;
  queued: boolean;
}

const cases: Case[] = [
  { name: "same server and employee, no answer", baseUrl: server, employee: erika, failure: new NetworkError("Server nicht erreichbar"), queued: true },
  { name: "same server and employee, answered 503", baseUrl: server, employee: erika, failure: new ApiError(503, null, "HTTP 503"), queued: true },
  { name: "same server and employee, answered 429", baseUrl: server, employee: erika, failure: new ApiError(429, "rate_limited", "später"), queued: true },
  { name: "same server and employee, answered 400", baseUrl: server, employee: erika, failure: new ApiError(400, "validation", "kaputt"), queued: false },
  { name: "another server, no answer", baseUrl: otherServer, employee: erika, failure: new NetworkError("Server nicht erreichbar"), queued: false },
  { name: "another employee, no answer", baseUrl: server, employee: max, failure: new NetworkError("Server nicht erreichbar"), queued: false },
];

beforeEach(() => {
  localStorage.clear();
  resetEngineForTests();
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("a punch posted while the user connects again", () => {
  it.each(cases)("$name", async ({ baseUrl, employee, failure, queued }) => {
    let failPost: (reason: unknown) => void = () => undefined;
    const post = vi.spyOn(api, "punch").mockImplementation(
      () => new Promise<never>((_, reject) => (failPost = reject)),
    );
    vi.spyOn(api, "status").mockImplementation(async (connection) =>
      outStatus(connection.apiKey === "hv_second_key" ? employee : erika),
    );
    vi.spyOn(api, "projects").mockResolvedValue({ projects: [] });
    const answer: ConnectResponse = { apiKey: "hv_second_key", baseUrl, employee, organization };
    vi.spyOn(api, "connect").mockResolvedValue(answer);

    updateState({ baseUrl: server, apiKey: "hv_first_key", employee: erika, organization, connected: true, online: true, booted: true });
    const punch = submitPunch("clock_in");
    await waitFor(() => post.mock.calls.length > 0, "the post");
    const [, posted] = post.mock.calls[0];
    expect(getState().clock?.status).toBe("in");

    // Another server or employee asks first; the user agrees here.
    const connecting = connectWithLink({ token: "t", url: baseUrl });
    await waitFor(() => getState().replaceQuestion !== null || !getState().busy, "the connect");
    expect(getState().replaceQuestion !== null).toBe(baseUrl !== server || employee !== erika);
    answerReplaceQuestion(true);
    await connecting;
    expect(getState()).toMatchObject({ baseUrl, apiKey: "hv_second_key", employee });
    failPost(failure);
    await punch;

    const expected = queued ? [posted] : [];
    expect(getState().queue).toEqual(expected);
    expect(stored("queue") ?? []).toEqual(expected);
    expect(getState().busy).toBe(false);
  });
});
