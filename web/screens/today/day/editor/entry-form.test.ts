import { describe, expect, it } from "vitest";
import type { Policy } from "../../../../core/server/records";
import {
  editorTexts,
  endsNextDay,
  initialValues,
  projectOptions,
  validateEntry,
  workLocationOptions,
  type EditorMode,
  type EditorValues,
} from "./entry-form";
import { buildCreateBody, buildUpdateFields } from "./entry-request";
import { session } from "../../test-fixtures";

const direct: Policy = { allowed: "direct", message: "" };
const request: Policy = { allowed: "request", message: "Freigabe nötig" };
const closed = session({ startAt: "2026-01-07T07:00:00.000Z", endAt: "2026-01-07T15:00:00.000Z" });
const open = session({ startAt: "2026-01-07T07:00:00.000Z", endAt: null, status: "open" });

const create: EditorMode = { kind: "create", date: "2026-01-07", policy: direct };
const edit: EditorMode = { kind: "edit", date: "2026-01-07", session: closed, policy: direct };
const editOpen: EditorMode = { kind: "edit", date: "2026-01-07", session: open, policy: direct };
const del: EditorMode = { kind: "delete", date: "2026-01-07", session: closed, policy: direct };

const values = (fields: Partial<EditorValues>): EditorValues => ({
  start: "08:00",
  end: "16:00",
  pause: "0",
  project: "",
  workLocation: "__default",
  note: "",
  reason: "Vergessen",
  ...fields,
});

const startMsg = "Bitte eine Uhrzeit angeben, z. B. 08:30.";
const endMsg = "Bitte eine Uhrzeit angeben, z. B. 17:00.";
const orderMsg = "Das Ende muss nach dem Beginn liegen. Ein Eintrag bleibt an seinem Tag.";
const pauseMsg = "Pause in ganzen Minuten (0 bis 720).";
const reasonMsg = "Bitte eine Begründung angeben (mindestens 3 Zeichen).";

describe("validation", () => {
  it.each([
    { name: "create over midnight", mode: create, v: { start: "22:00", end: "02:00" }, ok: { startTime: "22:00", endTime: "02:00" } },
    { name: "create until midnight", mode: create, v: { start: "08:00", end: "00:00" }, ok: { endTime: "24:00" } },
    { name: "create 00:00 to 00:00", mode: create, v: { start: "00:00", end: "00:00" }, fail: ["end", "Beginn und Ende sind gleich."] },
    { name: "create same times", mode: create, v: { start: "9:15", end: "0915" }, fail: ["end", "Beginn und Ende sind gleich."] },
    { name: "edit end before start", mode: edit, v: { start: "08:00", end: "07:00" }, fail: ["end", orderMsg] },
    { name: "edit same times", mode: edit, v: { start: "08:00", end: "08:00" }, fail: ["end", orderMsg] },
    { name: "edit 00:00 to 00:00", mode: edit, v: { start: "00:00", end: "00:00" }, fail: ["end", orderMsg] },
    { name: "edit until midnight", mode: edit, v: { start: "16:00", end: "00:00" }, ok: { endTime: "24:00" } },
    { name: "create with empty end", mode: create, v: { end: "  " }, fail: ["end", "Bitte auch das Ende angeben."] },
    { name: "edit of a closed entry with empty end", mode: edit, v: { end: "" }, fail: ["end", "Bitte auch das Ende angeben."] },
    { name: "edit of an open entry with empty end", mode: editOpen, v: { end: "" }, ok: { endTime: null } },
    { name: "times are normalised", mode: create, v: { start: " 830 ", end: "7:05" }, ok: { startTime: "08:30", endTime: "07:05" } },
    { name: "unreadable start", mode: create, v: { start: "24:00" }, fail: ["start", startMsg] },
    { name: "unreadable end", mode: create, v: { end: "17.00" }, fail: ["end", endMsg] },
    { name: "empty break is 0", mode: create, v: { pause: " " }, ok: { breakMinutes: 0 } },
    { name: "break of 720", mode: create, v: { pause: "720" }, ok: { breakMinutes: 720 } },
    { name: "break of 721", mode: create, v: { pause: "721" }, fail: ["pause", pauseMsg] },
    { name: "negative break", mode: create, v: { pause: "-5" }, fail: ["pause", pauseMsg] },
    { name: "fractional break", mode: create, v: { pause: "7.5" }, fail: ["pause", pauseMsg] },
    { name: "break that is no number", mode: create, v: { pause: "zehn" }, fail: ["pause", pauseMsg] },
    { name: "break the number input cannot read (5e, reported as empty)", mode: create, v: { pause: "" }, readable: false, fail: ["pause", pauseMsg] },
    { name: "two letters with blanks", mode: create, v: { reason: "  ab  " }, fail: ["reason", reasonMsg] },
    { name: "three characters pass", mode: create, v: { reason: " abc " }, ok: { reason: "abc" } },
    { name: "astral characters count once", mode: create, v: { reason: "😀😀" }, fail: ["reason", reasonMsg] },
    { name: "wrong start and short reason: only the start", mode: create, v: { start: "x", reason: "a" }, fail: ["start", startMsg] },
    { name: "delete looks only at the reason", mode: del, v: { start: "x", end: "y", pause: "-1", reason: "abc" }, ok: { reason: "abc" } },
    { name: "delete with a short reason", mode: del, v: { reason: "ab" }, fail: ["reason", reasonMsg] },
  ])("$name", ({ mode, v, ok, fail, readable }) => {
    const result = validateEntry(mode, values(v), readable ?? true);
    if (fail) {
      expect(result).toEqual({ ok: false, field: fail[0], message: fail[1] });
    } else {
      expect(result.ok).toBe(true);
      expect(result).toMatchObject(ok ?? {});
    }
  });

  it.each([
    { start: "22:00", end: "02:00", expected: true },
    { start: "08:00", end: "00:00", expected: false },
    { start: "08:00", end: "16:00", expected: false },
    { start: "", end: "02:00", expected: false },
  ])("endsNextDay($start, $end) is $expected", ({ start, end, expected }) => {
    expect(endsNextDay(start, end)).toBe(expected);
  });
});

describe("texts by mode and policy", () => {
  it.each([
    { kind: "create", policy: direct, title: "Eintrag hinzufügen", submit: "Speichern", hint: "Pflicht. Wird im Änderungsprotokoll gespeichert.", placeholder: "z. B. Ausstempeln vergessen" },
    { kind: "create", policy: request, title: "Eintrag hinzufügen", submit: "Eintrag beantragen", hint: "Pflicht. Deine Vorgesetzte:n sieht sie im Antrag.", placeholder: "z. B. Ausstempeln vergessen" },
    { kind: "edit", policy: direct, title: "Eintrag bearbeiten", submit: "Speichern", hint: "Pflicht. Wird im Änderungsprotokoll gespeichert.", placeholder: "z. B. Ausstempeln vergessen" },
    { kind: "edit", policy: request, title: "Eintrag bearbeiten", submit: "Änderung beantragen", hint: "Pflicht. Deine Vorgesetzte:n sieht sie im Antrag.", placeholder: "z. B. Ausstempeln vergessen" },
    { kind: "delete", policy: direct, title: "Eintrag löschen", submit: "Löschen", hint: "Wird im Änderungsprotokoll gespeichert.", placeholder: "z. B. Doppelt erfasst" },
    { kind: "delete", policy: request, title: "Eintrag löschen", submit: "Löschen beantragen", hint: "Deine Vorgesetzte:n sieht sie im Antrag.", placeholder: "z. B. Doppelt erfasst" },
  ] as const)("$kind with $policy.allowed", ({ kind, policy, title, submit, hint, placeholder }) => {
    expect(editorTexts(kind, policy)).toEqual({ title, submit, reasonHint: hint, reasonPlaceholder: placeholder });
  });
});

describe("initial values and choices", () => {
  it("starts a new entry empty with the last project and the default location", () => {
    expect(initialValues(create, "Europe/Berlin", "p1")).toEqual(values({ start: "", end: "", project: "p1", reason: "" }));
  });

  it("starts an edit from the entry in the organisation's zone", () => {
    const s = session({ startAt: "2026-01-07T07:00:00.000Z", endAt: null, breakMinutes: 15, projectId: "p9", workLocationId: null, note: null });
    expect(initialValues({ ...editOpen, session: s }, "Europe/Berlin", "p1")).toEqual({
      start: "08:00",
      end: "",
      pause: "15",
      project: "p9",
      workLocation: "",
      note: "",
      reason: "",
    });
  });

  const projects = [
    { id: "p1", name: "Intern", code: "INT" },
    { id: "p2", name: "Kunde", code: null },
  ];
  it.each([
    { current: "", labels: ["Kein Projekt", "INT Intern", "Kunde"] },
    { current: "p2", labels: ["Kein Projekt", "INT Intern", "Kunde"] },
    { current: "old", labels: ["Kein Projekt", "INT Intern", "Kunde", "Projekt (nicht mehr aktiv)"] },
  ])("project choices with $current chosen", ({ current, labels }) => {
    expect(projectOptions(projects, current).map((o) => o.label)).toEqual(labels);
  });

  const locations = [{ id: "l1", name: "Büro", kind: "office" as const }];
  it.each([
    { list: null, kind: "create", current: "__default", labels: ["Lädt \u2026"] },
    { list: locations, kind: "create", current: "__default", labels: ["Standard-Arbeitsort", "Ohne Arbeitsort", "Büro"] },
    { list: locations, kind: "edit", current: "", labels: ["Ohne Arbeitsort", "Büro"] },
    { list: locations, kind: "edit", current: "old", labels: ["Ohne Arbeitsort", "Büro", "Arbeitsort (nicht mehr aktiv)"] },
  ] as const)("work-location choices ($kind, $current)", ({ list, kind, current, labels }) => {
    expect(workLocationOptions(list, kind, current).map((o) => o.label)).toEqual(labels);
  });
});

describe("request bodies", () => {
  const fields = { startTime: "22:00", endTime: "02:00", breakMinutes: 15, reason: "Nachtrag" };

  it.each([
    { name: "default location is left to the server", v: { workLocation: "__default" }, offered: true, asBreak: false, expected: {} },
    { name: "no location", v: { workLocation: "" }, offered: true, asBreak: false, expected: { workLocationId: null } },
    { name: "a chosen location", v: { workLocation: "l1" }, offered: true, asBreak: false, expected: { workLocationId: "l1" } },
    { name: "field not offered", v: { workLocation: "l1" }, offered: false, asBreak: false, expected: {} },
    { name: "as a break", v: {}, offered: false, asBreak: true, expected: { asBreak: true } },
  ])("create: $name", ({ v, offered, asBreak, expected }) => {
    const body = buildCreateBody("2026-01-07", fields, values({ project: "p1", note: "  Notiz ", ...v }), offered, asBreak);
    expect(body).toEqual({
      date: "2026-01-07",
      startTime: "22:00",
      endTime: "02:00",
      breakMinutes: 15,
      projectId: "p1",
      note: "Notiz",
      reason: "Nachtrag",
      ...expected,
    });
  });

  it.each([
    { name: "open entry keeps running", f: { ...fields, endTime: null }, v: { workLocation: "" }, offered: true, expected: { workLocationId: null } },
    { name: "closed entry", f: fields, v: { workLocation: "old" }, offered: true, expected: { endTime: "02:00", workLocationId: "old" } },
    { name: "no location field", f: fields, v: { workLocation: "old" }, offered: false, expected: { endTime: "02:00" } },
  ])("update: $name", ({ f, v, offered, expected }) => {
    expect(buildUpdateFields(f, values({ note: "", ...v }), offered)).toEqual({
      startTime: "22:00",
      breakMinutes: 15,
      projectId: null,
      note: null,
      reason: "Nachtrag",
      ...expected,
    });
  });
});
