import { z } from "zod/mini";

// Must run before the first schema is built: zod's eval probe would otherwise trip the
// document's script-src policy.
z.config({ jitless: true });

export { z };
