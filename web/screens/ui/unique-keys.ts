/**
 * React keys for a list whose own ids may repeat (a server may name one entry twice): the id,
 * and from its second appearance on, the id with a count. Keys that repeat within a list make
 * React keep rows of an earlier answer beside the new ones.
 */
export function uniqueKeys<T>(items: readonly T[], idOf: (item: T) => string): string[] {
  const used = new Set<string>();
  const next = new Map<string, number>();
  return items.map((item) => {
    const id = idOf(item);
    let n = next.get(id) ?? 0;
    let key = n === 0 ? id : `${id}#${n}`;
    while (used.has(key)) {
      n += 1;
      key = `${id}#${n}`;
    }
    next.set(id, n + 1);
    used.add(key);
    return key;
  });
}

/** The items with their keys, for lists rendered straight from a server's answer. */
export function keyed<T>(items: readonly T[], idOf: (item: T) => string): { key: string; item: T }[] {
  return uniqueKeys(items, idOf).map((key, i) => ({ key, item: items[i] }));
}
