import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { buildConstants } from "./tools/project-version.ts";

// Hashed names below /assets/: the style sheet as index-<hash>.css, the fonts as
// <family>-<subset>-<hash>.woff2 (the package's axis and style suffix dropped).
function assetFileName(info: { name?: string; names?: string[] }): string {
  const name = info.names?.[0] ?? info.name ?? "";
  if (name.endsWith(".css")) return "assets/index-[hash][extname]";
  const font = /^(.+?-latin(?:-ext)?)-wght-normal\.woff2$/.exec(name);
  if (font) return `assets/${font[1]}-[hash][extname]`;
  return "assets/[name]-[hash][extname]";
}

// One script, one style sheet, no inline script: the shell serves exactly these files
// under a strict content security policy.
export default defineConfig({
  root: "web",
  base: "/",
  plugins: [react(), tailwindcss()],
  define: buildConstants(),
  build: {
    outDir: process.env.HORVANT_DIST_DIR ?? "../dist",
    emptyOutDir: true,
    target: "es2022",
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rolldownOptions: {
      output: { codeSplitting: false, assetFileNames: assetFileName },
    },
  },
  server: { port: 1420, strictPort: true },
});
