import type { Employee, Organization } from "../../core/server/records";

/** The application's version, as its configuration carries it. */
export const appVersion: string = __HORVANT_VERSION__;

const dash = "\u2013";

export function versionLine(mobile: boolean): string {
  return `${mobile ? "Horvant Mobil" : "Horvant Desktop"} ${appVersion}`;
}

/** ", n nicht übertragene Buchungen gehen verloren" when punches wait, else nothing. */
export function lostPunchesClause(queued: number): string {
  return queued > 0 ? `, ${queued} nicht \u00fcbertragene Buchungen gehen verloren` : "";
}

export const keyStaysValidText =
  "In der Web-App bleibt er g\u00fcltig, bis du ihn dort unter Einstellungen, Apps widerrufst.";

export function disconnectConfirmText(queued: number): string {
  return (
    `Der API-Key wird auf diesem Ger\u00e4t gel\u00f6scht${lostPunchesClause(queued)}. ` + keyStaysValidText
  );
}

/** Hours and minutes in the device's own zone, as the German locale writes them. */
export function formatDeviceTime(iso: string): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return dash;
  return new Intl.DateTimeFormat("de-DE", { hour: "2-digit", minute: "2-digit" }).format(at);
}

export interface ServerRow {
  label: string;
  /** The value's pieces, joined by a blank; each is a server's string in its own direction. */
  value: readonly string[];
}

export function serverRows(
  baseUrl: string | null,
  employee: Employee | null,
  organization: Organization | null,
  lastSyncAt: string | null,
): ServerRow[] {
  return [
    { label: "Adresse", value: [baseUrl || dash] },
    { label: "Angemeldet als", value: employee ? [employee.firstName, employee.lastName] : [dash] },
    { label: "Firma", value: [organization ? organization.name : dash] },
    { label: "Zuletzt synchronisiert", value: [lastSyncAt ? formatDeviceTime(lastSyncAt) : dash] },
  ];
}

/** The text of a failure as the user should read it under the switch. */
export function failureText(failure: unknown): string {
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return String(failure);
}

/** The failure's words and, where it ends with the file it names (": /…"), that file apart. */
export function failureParts(text: string): { words: string; path: string | null } {
  const at = text.indexOf(": /");
  if (at < 0 || /[\n\r]/.test(text.slice(at))) return { words: text, path: null };
  return { words: text.slice(0, at + 2), path: text.slice(at + 2) };
}

export const saveFailedText = (failure: unknown): string => `Speichern fehlgeschlagen: ${failureText(failure)}`;
