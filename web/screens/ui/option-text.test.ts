import { describe, expect, it } from "vitest";
import { optionColumns, optionText } from "./option-text";

const ellipsis = "\u2026";

describe("optionText", () => {
  it.each([
    ["a short name stays whole", "P-100 Intern", "P-100 Intern"],
    ["a name of exactly the width stays whole", "x".repeat(optionColumns), "x".repeat(optionColumns)],
    ["one letter more is cut, the ellipsis in the last column", "x".repeat(optionColumns + 1), "x".repeat(optionColumns - 1) + ellipsis],
    ["10 kB are cut the same", "Projekt" + "x".repeat(10_240), "Projekt" + "x".repeat(optionColumns - 8) + ellipsis],
    ["wide letters take two columns", "漢".repeat(30), "漢".repeat((optionColumns - 2) / 2) + ellipsis],
    ["a letter keeps its marks", "e\u0301".repeat(optionColumns + 5), "e\u0301".repeat(optionColumns - 1) + ellipsis],
    ["a family emoji is never split", "a".repeat(optionColumns - 3) + "👨‍👩‍👧" + "bcd", "a".repeat(optionColumns - 3) + "👨‍👩‍👧" + ellipsis],
    ["bidi controls take no column", "\u2067" + "ש".repeat(optionColumns) + "\u2069", "\u2067" + "ש".repeat(optionColumns) + "\u2069"],
  ])("%s", (_what, text, shown) => {
    expect(optionText(text)).toBe(shown);
  });
});
