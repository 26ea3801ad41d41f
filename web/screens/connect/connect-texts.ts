/** Hosted server; a build can point the document elsewhere with VITE_DEFAULT_SERVER_URL. */
export const defaultServerUrl: string = (() => {
  const value: unknown = import.meta.env.VITE_DEFAULT_SERVER_URL;
  return typeof value === "string" && value.trim() !== "" ? value.trim() : "https://app.horvant.de";
})();

export const connectIntro =
  "Verbinde die Stempeluhr mit deiner Firma. In der Web-App unter Einstellungen, Apps auf \u201eDesktop verbinden" +
  '" klicken \u2013 der Link \u00f6ffnet diese App. Oder Server und API-Key hier eintragen.';

export function canSubmitConnect(server: string, key: string): boolean {
  return server.trim() !== "" && key.trim() !== "";
}

export function connectStatusLine(busy: boolean): string {
  return busy ? "Verbindung wird hergestellt \u2026" : "Wartet auf einen Verbindungslink (horvant://connect).";
}
