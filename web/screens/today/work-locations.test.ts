import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api, ApiError, NetworkError } from "../../core/server/api";
import { getState, resetStateForTests, updateState } from "../../core/app-state/app-state";
import { loadWorkLocations } from "./work-locations";

const conn = { baseUrl: "http://127.0.0.1:1", apiKey: "k" };
const office = { id: "6c1f5a0e-3b2d-4e8f-9a7b-112233445566", name: "Büro", kind: "office" as const };

describe("loadWorkLocations", () => {
  beforeEach(() => resetStateForTests());
  afterEach(() => vi.restoreAllMocks());

  it("stores the served list", async () => {
    const call = vi.spyOn(api, "workLocations").mockResolvedValue({ workLocations: [office] });
    await loadWorkLocations(conn);
    expect(getState().workLocations).toEqual([office]);
    expect(call).toHaveBeenCalledWith(conn);
  });

  it.each([
    { name: "no answer", failure: new NetworkError("Zeitüberschreitung") },
    { name: "an expired key", failure: new ApiError(401, "unauthorized", "x") },
    { name: "a broken reply", failure: new ApiError(200, null, "Antwort entspricht nicht dem API-Vertrag.") },
  ])("leaves an empty list and no error after $name, and asks no more", async ({ failure }) => {
    const call = vi.spyOn(api, "workLocations").mockRejectedValue(failure);
    await loadWorkLocations(conn);
    expect(getState()).toMatchObject({ workLocations: [], error: null, connected: true, online: getState().online });
    await loadWorkLocations(conn);
    expect(call).toHaveBeenCalledTimes(1);
  });

  it("sends nothing while a list is held", async () => {
    const call = vi.spyOn(api, "workLocations");
    updateState({ workLocations: [] });
    await loadWorkLocations(conn);
    expect(call).not.toHaveBeenCalled();
  });
});
