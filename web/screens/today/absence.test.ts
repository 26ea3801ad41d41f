import { describe, expect, it } from "vitest";
import { absenceCode, absenceLabel } from "./absence";

describe("absence labels and codes", () => {
  it.each([
    { kind: "vacation", part: "full", label: "Urlaub", code: "U" },
    { kind: "vacation", part: "half", label: "Urlaub (halber Tag)", code: "U" },
    { kind: "sick", part: "full", label: "Krank", code: "K" },
    { kind: "sick_child", part: "half", label: "Kind krank (halber Tag)", code: "K" },
    { kind: "special_leave", part: "full", label: "Sonderurlaub", code: "SU" },
    { kind: "unpaid", part: "full", label: "Unbezahlt", code: "A" },
    { kind: "parental_leave", part: "full", label: "Elternzeit", code: "A" },
    { kind: "overtime_comp", part: "full", label: "Überstundenausgleich", code: "ÜA" },
    { kind: "other", part: "full", label: "Sonstige Abwesenheit", code: "A" },
    { kind: "unexcused", part: "full", label: "Unentschuldigt gefehlt", code: "A" },
    { kind: "training", part: "full", label: "Abwesend", code: "A" },
    { kind: "training", part: "half", label: "Abwesend (halber Tag)", code: "A" },
    { kind: "toString", part: "full", label: "Abwesend", code: "A" },
  ] as const)("$kind ($part): $label / $code", ({ kind, part, label, code }) => {
    expect(absenceLabel(kind, part)).toBe(label);
    expect(absenceCode(kind)).toBe(code);
  });
});
