import { describe, expect, it } from "vitest";
import { ApiError, NetworkError } from "../../core/server/api";
import { errorMessage } from "../../core/server/error-message";
import { isServerTooOld, serverTooOldText, viewErrorMessage } from "./server-too-old";

describe("server too old", () => {
  it.each([
    { name: "404 without an error body", failure: new ApiError(404, null, "HTTP 404"), old: true },
    { name: "404 not_found without reason", failure: new ApiError(404, "not_found", "Unbekannt"), old: true },
    { name: "404 not_found with an empty reason", failure: new ApiError(404, "not_found", "Unbekannt", ""), old: true },
    { name: "404 not_found naming a reason", failure: new ApiError(404, "not_found", "Eintrag fehlt.", "session_missing"), old: false },
    { name: "404 with another code", failure: new ApiError(404, "forbidden", "Nein"), old: false },
    { name: "500 without body", failure: new ApiError(500, null, "HTTP 500"), old: false },
    { name: "a network failure", failure: new NetworkError("Server nicht erreichbar"), old: false },
    { name: "a plain error", failure: new Error("kaputt"), old: false },
    { name: "a bare value", failure: "404", old: false },
  ])("$name", ({ failure, old }) => {
    expect(isServerTooOld(failure)).toBe(old);
    expect(viewErrorMessage(failure)).toBe(old ? serverTooOldText : errorMessage(failure));
  });

  it("keeps the server's own text for a missing record", () => {
    expect(viewErrorMessage(new ApiError(404, "not_found", "Eintrag fehlt.", "session_missing"))).toBe("Eintrag fehlt.");
  });
});
