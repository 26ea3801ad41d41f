import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

// Imports must run one way: a module that its own imports reach again cannot be
// loaded, read or tested on its own. Type-only imports count too, as they tie the
// files together just the same.

const webRoot = dirname(fileURLToPath(import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

function resolveLocal(from: string, specifier: string): string | null {
  const base = resolve(dirname(from), specifier);
  const candidates = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")];
  return candidates.find((c) => existsSync(c) && statSync(c).isFile()) ?? null;
}

function importGraph(root: string): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sourceFiles(root)) {
    const { importedFiles } = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
    const targets = importedFiles
      .map((f) => f.fileName)
      .filter((s) => s.startsWith("."))
      .map((s) => resolveLocal(file, s))
      .filter((t): t is string => t !== null);
    graph.set(relative(root, file), [...new Set(targets.map((t) => relative(root, t)))]);
  }
  return graph;
}

/**
 * The folders of web/core, each with the other folders its modules import. Tests are left
 * out: nothing imports them, so they may reach into any folder without tying two together.
 */
function folderGraph(graph: ReadonlyMap<string, readonly string[]>): Map<string, string[]> {
  const folderOf = (file: string) => /^core\/([^/]+)\//.exec(file)?.[1];
  const folders = new Map<string, Set<string>>();
  for (const [file, targets] of graph) {
    const from = folderOf(file);
    if (from === undefined || /\.test\.tsx?$/.test(file)) continue;
    const reached = folders.get(from) ?? new Set<string>();
    for (const target of targets) {
      const to = folderOf(target);
      if (to !== undefined && to !== from) reached.add(to);
    }
    folders.set(from, reached);
  }
  return new Map([...folders].map(([folder, reached]) => [folder, [...reached].sort()]));
}

/** One loop per group of modules that reach each other, as a path that ends where it starts. */
export function importCircles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  const edges = (v: string) => graph.get(v) ?? [];
  // Tarjan's strongly connected components.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const groups: string[][] = [];
  const visit = (v: string) => {
    index.set(v, index.size);
    low.set(v, index.get(v)!);
    stack.push(v);
    for (const w of edges(v)) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (stack.includes(w)) {
        low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
    }
    if (low.get(v) === index.get(v)) {
      const group = stack.splice(stack.indexOf(v));
      if (group.length > 1 || edges(v).includes(v)) groups.push(group.sort());
    }
  };
  for (const v of [...graph.keys()].sort()) if (!index.has(v)) visit(v);

  // Within a group, the shortest way from its first module back to it.
  return groups.map((group) => {
    const start = group[0];
    const cameFrom = new Map<string, string>();
    const queue = [start];
    while (queue.length > 0) {
      const v = queue.shift()!;
      for (const w of edges(v)) {
        if (w === start) {
          const path = [start];
          for (let u: string | undefined = v; u !== start && u !== undefined; u = cameFrom.get(u)) path.splice(1, 0, u);
          return [...path, start];
        }
        if (group.includes(w) && !cameFrom.has(w)) {
          cameFrom.set(w, v);
          queue.push(w);
        }
      }
    }
    return group;
  });
}

describe("import circles", () => {
  it("finds each circle once, type imports and self imports included, and passes a one-way graph", () => {
    const graph = new Map([
      ["state.ts", ["records.ts", "rejected.ts"]],
      ["rejected.ts", ["state.ts", "store.ts"]],
      ["store.ts", ["records.ts"]],
      ["records.ts", []],
      ["rules.ts", ["snapshot.ts"]],
      ["snapshot.ts", ["day.ts", "rules.ts"]],
      ["day.ts", []],
      ["self.ts", ["self.ts"]],
    ]);
    expect(importCircles(graph)).toEqual([
      ["rejected.ts", "state.ts", "rejected.ts"],
      ["rules.ts", "snapshot.ts", "rules.ts"],
      ["self.ts", "self.ts"],
    ]);
    expect(importCircles(new Map([["a.ts", ["b.ts"]], ["b.ts", ["c.ts"]], ["c.ts", []]]))).toEqual([]);
  });

  it("reads every kind of local import from the sources", () => {
    const { importedFiles } = ts.preProcessFile(
      'import type { A } from "./a";\nexport { B } from "./b";\nimport "./c";\nconst d = import("./d");\nimport x from "react";\n',
      true,
      true,
    );
    expect(importedFiles.map((f) => f.fileName)).toEqual(["./a", "./b", "./c", "./d", "react"]);
  });

  it("the document's modules import one way", () => {
    const graph = importGraph(webRoot);
    expect(graph.get("core/app-state/app-state.ts")).toContain("core/storage/stored-state.ts");
    expect(importCircles(graph)).toEqual([]);
  });

  it("the folders of web/core import one way", () => {
    const folders = folderGraph(importGraph(webRoot));
    expect(folders.get("app-state")).toContain("storage");
    expect(importCircles(folders)).toEqual([]);
  });
});
