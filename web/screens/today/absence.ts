export type AbsenceKind =
  | "vacation"
  | "sick"
  | "sick_child"
  | "special_leave"
  | "unpaid"
  | "parental_leave"
  | "overtime_comp"
  | "other"
  | "unexcused";

export const absenceKinds: readonly AbsenceKind[] = [
  "vacation",
  "sick",
  "sick_child",
  "special_leave",
  "unpaid",
  "parental_leave",
  "overtime_comp",
  "other",
  "unexcused",
];

export const absenceLabels: Readonly<Record<AbsenceKind, string>> = {
  vacation: "Urlaub",
  sick: "Krank",
  sick_child: "Kind krank",
  special_leave: "Sonderurlaub",
  unpaid: "Unbezahlt",
  parental_leave: "Elternzeit",
  overtime_comp: "Überstundenausgleich",
  other: "Sonstige Abwesenheit",
  unexcused: "Unentschuldigt gefehlt",
};

const absenceCodes: Readonly<Partial<Record<AbsenceKind, string>>> = {
  vacation: "U",
  sick: "K",
  sick_child: "K",
  special_leave: "SU",
  overtime_comp: "ÜA",
};

const unknownAbsenceLabel = "Abwesend";
const defaultAbsenceCode = "A";

function isAbsenceKind(kind: string): kind is AbsenceKind {
  return (absenceKinds as readonly string[]).includes(kind);
}

export function absenceLabel(kind: string, dayPart: "full" | "half"): string {
  const label = isAbsenceKind(kind) ? absenceLabels[kind] : unknownAbsenceLabel;
  return dayPart === "half" ? `${label} (halber Tag)` : label;
}

export function absenceCode(kind: string): string {
  return (isAbsenceKind(kind) ? absenceCodes[kind] : undefined) ?? defaultAbsenceCode;
}
