// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { KeepTogether } from "./KeepTogether";

afterEach(cleanup);

/** The pieces kept on one line, and the whole text as shown. */
function kept(text: string): { whole: string[]; shown: string } {
  const { container } = render(<KeepTogether text={text} />);
  return {
    whole: Array.from(container.querySelectorAll("span.whitespace-nowrap"), (el) => el.textContent ?? ""),
    shown: container.textContent ?? "",
  };
}

describe("KeepTogether", () => {
  it.each([
    ["an example in a message", "Bitte eine Uhrzeit angeben, z. B. 08:30.", ["z. B."]],
    ["a proposed range and a break", "Änderung · 19:00–20:30 · Pause 0:30 h", ["19:00–20:30", "0:30 h"]],
    ["a running entry", "Eintrag hinzufügen · 08:00–läuft", ["08:00–läuft"]],
    ["an open entry's end", "07:30–…", ["07:30–…"]],
    ["a week's dates", "KW 2 · 5.1.–11.1.", ["5.1.–11.1."]],
    ["a balance with a sign", "Saldo bis heute -12:05 h", ["-12:05 h"]],
    ["a request's time", "Gestellt 3.2., 14:05 Uhr", ["14:05 Uhr"]],
    ["plain words", "Noch kein Eintrag heute.", []],
  ])("%s", (_name, text, whole) => {
    const got = kept(text);
    expect(got.whole).toEqual(whole);
    expect(got.shown).toBe(text);
  });
});
