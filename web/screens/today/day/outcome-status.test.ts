import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../../core/server/api";
import type { Status } from "../../../core/server/records";
import { getState, resetStateForTests, updateState } from "../../../core/app-state/app-state";
import { applyOutcomeStatus } from "./outcome-status";

const status = (state: Status["state"]): Status => ({
  employee: { id: "0b5e4f3a-2c1d-4e6f-8a9b-0c1d2e3f4a5b", firstName: "Ada", lastName: "L" },
  organization: { id: "org", name: "Firma", timezone: "Europe/Berlin" },
  state,
  since: state === "out" ? null : "2026-01-07T07:00:00.000Z",
  projectId: null,
  today: { date: "2026-01-07", workedMinutes: 10, breakMinutes: 0, targetMinutes: 480, balanceMinutes: -470, flags: [] },
  serverTime: "2026-01-07T08:00:00.000Z",
  clockOffsetSeconds: null,
});

describe("applyOutcomeStatus", () => {
  beforeEach(() => {
    resetStateForTests();
    updateState({ baseUrl: "http://127.0.0.1:1", apiKey: "k" });
  });
  afterEach(() => vi.restoreAllMocks());

  it("takes the status that came with the answer and asks for nothing", () => {
    const call = vi.spyOn(api, "status");
    applyOutcomeStatus({ outcome: "direct", sessionIds: [], status: status("in") });
    expect(getState().clock?.status).toBe("in");
    expect(call).not.toHaveBeenCalled();
  });

  it("fetches the status when the answer carries none", async () => {
    const call = vi.spyOn(api, "status").mockResolvedValue(status("break"));
    applyOutcomeStatus({ outcome: "request", requestId: "0b5e4f3a-2c1d-4e6f-8a9b-0c1d2e3f4a5b" });
    expect(call).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(getState().clock?.status).toBe("break"));
  });
});
