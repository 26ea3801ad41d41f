import { describe, expect, it } from "vitest";
import { hasLongRun, pairedBidiControls, serverTextLimit, shownServerText } from "./server-text";

const emoji = "\u{1F600}";

describe("shownServerText", () => {
  it.each([
    ["a short text stays", "Feiertag", "Feiertag"],
    ["a text of exactly the limit stays", "x".repeat(serverTextLimit), "x".repeat(serverTextLimit)],
    ["one character more is cut with an ellipsis", "x".repeat(serverTextLimit + 1), `${"x".repeat(serverTextLimit)}\u2026`],
    // Twice as many UTF-16 units as the limit, but exactly the limit in characters.
    ["characters outside the basic plane count once", emoji.repeat(serverTextLimit), emoji.repeat(serverTextLimit)],
    ["a cut never splits a surrogate pair", emoji.repeat(serverTextLimit + 5), `${emoji.repeat(serverTextLimit)}\u2026`],
  ])("%s", (_name, text, shown) => {
    expect(shownServerText(text)).toBe(shown);
  });
});

describe("hasLongRun", () => {
  it.each([
    ["words of a sentence", "Der Eintrag liegt innerhalb eines bestehenden Eintrags.", false],
    ["a word of 39 letters", "x".repeat(39), false],
    ["a word of 40 letters between blanks", `a ${"x".repeat(40)} b`, true],
    ["a path", "/home/erika/.local/share/app.horvant.desktop/horvant.json", true],
  ])("%s", (_name, text, long) => {
    expect(hasLongRun(text)).toBe(long);
  });
});

describe("pairedBidiControls", () => {
  const [lre, rle, pdf, lro, rlo, lri, rli, fsi, pdi] = ["\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067", "\u2068", "\u2069"];
  it.each([
    ["a text without controls stays", "Fest שלום", "Fest שלום"],
    ["paired controls stay", `a${rli}b${pdi}c${rlo}d${pdf}`, `a${rli}b${pdi}c${rlo}d${pdf}`],
    ["an override left open is closed", `Firma ${rlo}GmbH`, `Firma ${rlo}GmbH${pdf}`],
    ["isolates left open are closed, innermost first", `${rli}a${fsi}b${lri}c`, `${rli}a${fsi}b${lri}c${pdi}${pdi}${pdi}`],
    ["a stray closer gets an opener", `a${pdi}b${pdf}c`, `${lri}${lre}a${pdi}b${pdf}c`],
    ["a PDI ends the embeddings inside its isolate", `${lri}${rle}x${pdi}${lro}y`, `${lri}${rle}x${pdi}${lro}y${pdf}`],
    ["a PDF does not close an embedding outside the isolate", `${lre}${rli}${pdf}x`, `${lre}${rli}${pdf}x${pdi}${pdf}`],
  ])("%s", (_name, text, paired) => {
    expect(pairedBidiControls(text)).toBe(paired);
  });
});
