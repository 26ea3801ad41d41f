// Prints web/core/desktop/bridge.ts and web/core/desktop/shell-commands.ts as one
// plain script, so the benchmark measures the document's own request path.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const repo = fileURLToPath(new URL("../../", import.meta.url));
const plain = (file) =>
  ts
    .transpileModule(readFileSync(repo + file, "utf8"), {
      compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
    })
    .outputText.replace(/^import .*$/gm, "")
    .replace(/^export \{\};?$/gm, "")
    .replace(/^export /gm, "");
process.stdout.write(plain("web/core/desktop/bridge.ts") + "\n" + plain("web/core/desktop/shell-commands.ts") + "\n");
