import { describe, expect, it } from "vitest";
import { ApiError, NetworkError } from "./api";
import { errorMessage } from "./error-message";
import type { ApiErrorCode } from "./records";

function apiError(status: number, code: ApiErrorCode | null, message = "M", reason: string | null = null) {
  return new ApiError(status, code, message, reason);
}

describe("errorMessage", () => {
  it.each<[string, unknown, string]>([
    ["a time-out", new NetworkError("Zeitüberschreitung"), "Server nicht erreichbar. Prüfe die Adresse und die Verbindung."],
    ["a refused connection", new NetworkError("Server nicht erreichbar", new TypeError("fetch failed")), "Server nicht erreichbar. Prüfe die Adresse und die Verbindung."],
    ["unauthorized with 403", apiError(403, "unauthorized"), "API-Key ungültig oder widerrufen."],
    ["employee_inactive", apiError(403, "employee_inactive"), "Dein Mitarbeiterprofil ist deaktiviert."],
    ["company_deactivated", apiError(403, "company_deactivated"), "Diese Firma ist stillgelegt. Zeiten können nicht mehr erfasst werden."],
    ["forbidden with 401", apiError(401, "forbidden"), "Der Key hat keine Berechtigung zum Stempeln."],
    ["token_invalid", apiError(400, "token_invalid"), "Der Verbindungslink ist ungültig oder abgelaufen. Erzeuge in der Web-App einen neuen."],
    ["validation with a reason", apiError(400, "validation", "Liegt in einem Eintrag.", "overlap_breakable"), "Liegt in einem Eintrag."],
    ["validation with an empty reason", apiError(400, "validation", "Zu lang.", ""), "Der Server hat die Anfrage abgelehnt: Zu lang."],
    ["validation without a reason", apiError(400, "validation", "Zu lang."), "Der Server hat die Anfrage abgelehnt: Zu lang."],
    ["not_found with a reason", apiError(404, "not_found", "Antrag nicht gefunden.", "unknown_change_request"), "Antrag nicht gefunden."],
    ["not_found without a reason", apiError(404, "not_found", "Route fehlt"), "Der Server kennt diesen Endpunkt nicht. Stimmt die Adresse?"],
    ["rate_limited with 401", apiError(401, "rate_limited", "Zu viele"), "API-Key ungültig oder widerrufen."],
    ["rate_limited with 429", apiError(429, "rate_limited", "Zu viele Anfragen"), "Serverfehler (Zu viele Anfragen)."],
    ["no code with 401", apiError(401, null, "HTTP 401"), "API-Key ungültig oder widerrufen."],
    ["no code with 500", apiError(500, null, "HTTP 500"), "Serverfehler (HTTP 500)."],
    ["no code with 404", apiError(404, null, "HTTP 404"), "Serverfehler (HTTP 404)."],
    ["a body that is not JSON", apiError(200, null, "Antwort ist kein JSON."), "Serverfehler (Antwort ist kein JSON.)."],
    ["a broken reply", apiError(200, null, "Antwort entspricht nicht dem API-Vertrag."), "Serverfehler (Antwort entspricht nicht dem API-Vertrag.)."],
    ["a reason on another code", apiError(403, "forbidden", "x", "overlap_breakable"), "Der Key hat keine Berechtigung zum Stempeln."],
    ["a plain error", new Error("Server-Adresse fehlt."), "Server-Adresse fehlt."],
    ["a plain error of another kind", new TypeError("API-Key fehlt."), "API-Key fehlt."],
    ["an error without a message", new Error(""), "Unbekannter Fehler."],
    ["a bare text", "kaputt", "Unbekannter Fehler."],
    ["a number", 42, "Unbekannter Fehler."],
    ["null", null, "Unbekannter Fehler."],
    ["undefined", undefined, "Unbekannter Fehler."],
    ["an object with a message", { message: "Schlüsselbund gesperrt." }, "Schlüsselbund gesperrt."],
    ["an object with a non-text message", { message: 7 }, "Unbekannter Fehler."],
  ])("%s", (_name, failure, text) => {
    expect(errorMessage(failure)).toBe(text);
  });

  it("never fails, even on a message getter that throws", () => {
    const hostile = Object.defineProperty({}, "message", {
      get() {
        throw new Error("boom");
      },
    });
    expect(errorMessage(hostile)).toBe("Unbekannter Fehler.");
  });

  it("the two failure kinds are errors and tell apart by type", () => {
    const network = new NetworkError("Zeitüberschreitung");
    const api = apiError(500, null);
    expect(network).toBeInstanceOf(Error);
    expect(api).toBeInstanceOf(Error);
    expect(network).not.toBeInstanceOf(ApiError);
    expect(api).not.toBeInstanceOf(NetworkError);
    expect([network.name, api.name]).toEqual(["NetworkError", "ApiError"]);
  });
});
