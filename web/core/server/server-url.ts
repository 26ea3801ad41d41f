const invalidText = "Server-Adresse ist keine gültige URL.";

// "name:" at the start names a scheme, unless what follows is a port ("localhost:3999").
const namedScheme = /^([a-z][a-z0-9+.-]*):(?!\d+(?:[/?#]|$))/i;

/**
 * The canonical form of a server address the user typed or a link carried: origin plus
 * path, without a trailing slash or /api/v1. Fails with a plain error in German.
 */
export function normalizeServerUrl(text: string): string {
  let address = text.trim();
  if (address === "") throw new Error("Server-Adresse fehlt.");
  const scheme = namedScheme.exec(address)?.[1].toLowerCase();
  // Only http and https reach a server; any other scheme would turn into a host of that name.
  if (scheme !== undefined && scheme !== "http" && scheme !== "https") throw new Error(invalidText);
  if (!/^https?:\/\//i.test(address)) address = `https://${address}`;

  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new Error(invalidText);
  }
  // Taken off the parsed path, so that a query or fragment after it does not keep it.
  let path = url.pathname.replace(/\/+$/, "");
  if (path.endsWith("/api/v1")) path = path.slice(0, -"/api/v1".length);
  return `${url.origin}${path}`.replace(/\/+$/, "");
}
