import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

// The product has one version: the native build's project version, which also
// becomes the shell's configuration. The document takes it from there at build time.

const projectLine = /^\s*project\(\s*horvant\s+VERSION\s+(\d+\.\d+\.\d+)[\s)]/m;

/** The version that `project(horvant VERSION x.y.z ...)` declares in a CMakeLists text. */
export function projectVersion(cmakeLists: string): string {
  const match = projectLine.exec(cmakeLists);
  if (!match) throw new Error("CMakeLists.txt declares no project version for horvant");
  return match[1];
}

export const cmakeListsPath = fileURLToPath(new URL("../CMakeLists.txt", import.meta.url));

/** Compile-time constants of the document: replaced in the source by the build. */
export function buildConstants(): Record<string, string> {
  const version = projectVersion(readFileSync(cmakeListsPath, "utf8"));
  return { __HORVANT_VERSION__: JSON.stringify(version) };
}
