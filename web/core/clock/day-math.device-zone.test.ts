import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// The day math and the formatters must not depend on the device's own zone: run their
// suites again in a process whose zone is neither the organisation's nor UTC.
const root = fileURLToPath(new URL("../../..", import.meta.url));
const nested = process.env.HORVANT_NESTED_ZONE_RUN === "1";

describe.skipIf(nested)("with the device in another zone", () => {
  it.each(["America/New_York", "Asia/Kolkata"])(
    "%s",
    (zone) => {
      const run = spawnSync(
        process.execPath,
        [
          "node_modules/vitest/vitest.mjs",
          "run",
          "web/core/clock/day-math.test.ts",
          "web/screens/format.test.ts",
          "web/core/server/records/records.test.ts",
        ],
        {
          cwd: root,
          env: { ...process.env, TZ: zone, NO_COLOR: "1", HORVANT_NESTED_ZONE_RUN: "1" },
          encoding: "utf8",
          timeout: 240_000,
        },
      );
      expect(run.status, `${run.stdout}\n${run.stderr}`).toBe(0);
      expect(run.stdout).toMatch(/Test Files\s+3 passed/);
    },
    300_000,
  );
});
