import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { buildConstants } from "./tools/project-version.ts";

export default defineConfig({
  plugins: [react()],
  define: buildConstants(),
  test: {
    include: ["web/**/*.test.{ts,tsx}", "tools/**/*.test.{ts,mjs}"],
    environment: "node",
    testTimeout: 20000,
    reporters: ["default"],
  },
});
