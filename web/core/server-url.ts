/**
 * The canonical form of a server address the user typed or a link carried: origin plus
 * path, without a trailing slash or /api/v1. Fails with a plain error in German.
 */
export function normalizeServerUrl(text: string): string {
  let address = text.trim();
  if (address === "") throw new Error("Server-Adresse fehlt.");
  if (!/^https?:\/\//i.test(address)) address = `https://${address}`;
  address = address.replace(/\/+$/, "");
  if (address.endsWith("/api/v1")) address = address.slice(0, -"/api/v1".length);

  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new Error("Server-Adresse ist keine gültige URL.");
  }
  return `${url.origin}${url.pathname}`.replace(/\/+$/, "");
}
