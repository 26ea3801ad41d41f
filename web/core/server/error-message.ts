import { ApiError, NetworkError } from "./api-errors";

function hasText(value: string | null | undefined): value is string {
  return typeof value === "string" && value !== "";
}

function apiErrorText(failure: ApiError): string {
  switch (failure.code) {
    case "unauthorized":
      return "API-Key ungültig oder widerrufen.";
    case "employee_inactive":
      return "Dein Mitarbeiterprofil ist deaktiviert.";
    case "company_deactivated":
      return "Diese Firma ist stillgelegt. Zeiten können nicht mehr erfasst werden.";
    case "forbidden":
      return "Der Key hat keine Berechtigung zum Stempeln.";
    case "token_invalid":
      return "Der Verbindungslink ist ungültig oder abgelaufen. Erzeuge in der Web-App einen neuen.";
    case "validation":
      return hasText(failure.reason) ? failure.message : `Der Server hat die Anfrage abgelehnt: ${failure.message}`;
    case "not_found":
      return hasText(failure.reason) ? failure.message : "Der Server kennt diesen Endpunkt nicht. Stimmt die Adresse?";
    default:
      // rate_limited or no code: the status, then the message decides.
      if (failure.status === 401) return "API-Key ungültig oder widerrufen.";
      return `Serverfehler (${failure.message}).`;
  }
}

/** The one German sentence the user sees for any failure. Never throws. */
export function errorMessage(failure: unknown): string {
  if (failure instanceof NetworkError) return "Server nicht erreichbar. Prüfe die Adresse und die Verbindung.";
  if (failure instanceof ApiError) return apiErrorText(failure);
  try {
    if (typeof failure === "object" && failure !== null) {
      const message: unknown = (failure as { message?: unknown }).message;
      if (typeof message === "string" && message !== "") return message;
    }
  } catch {
    // A message getter that throws counts as no message.
  }
  return "Unbekannter Fehler.";
}
