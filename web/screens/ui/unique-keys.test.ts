import { describe, expect, it } from "vitest";
import { uniqueKeys } from "./unique-keys";

describe("uniqueKeys", () => {
  it.each([
    ["distinct ids stay as they are", ["a", "b", "c"], ["a", "b", "c"]],
    ["one id three times", ["a", "a", "a"], ["a", "a#1", "a#2"]],
    ["repeats apart from each other", ["a", "b", "a", "b"], ["a", "b", "a#1", "b#1"]],
    // An id that looks like a counted one must not meet the count of another.
    ["an id that reads like a counted key", ["a", "a", "a#1"], ["a", "a#1", "a#1#1"]],
  ])("%s", (_name, ids, keys) => {
    const got = uniqueKeys(ids, (id) => id);
    expect(got).toEqual(keys);
    expect(new Set(got).size).toBe(got.length);
  });
});
