import { describe, expect, it } from "vitest";
import { dayTile, isCurrentWeek, weekCreditFill, weekFill, weekLegend, weekStandingText } from "./week-figures";
import { totals, week, weekDay } from "../test-fixtures";
import { withDerivedTotals } from "../week-totals";

const h = (hours: number) => hours * 60;
const derived = (fields: Parameters<typeof totals>[0]) => withDerivedTotals(totals(fields));

describe("week card figures", () => {
  it.each([
    {
      name: "no target",
      t: derived({ target: 0, worked: h(3) }),
      fill: 0,
      credit: 0,
      text: "Kein Soll in dieser Woche",
      over: false,
    },
    { name: "target reached exactly", t: derived({ target: h(40), worked: h(40) }), fill: 100, credit: 0, text: "Wochensoll erreicht", over: false },
    {
      name: "one minute over",
      t: derived({ target: h(40), worked: h(40) + 1 }),
      fill: 100,
      credit: 0,
      text: "+0:01 h über Soll",
      over: true,
    },
    {
      name: "half done with credit to come",
      t: derived({ target: h(40), worked: h(20), expectedCredit: h(8) }),
      fill: 50,
      credit: 20,
      text: "Noch 12:00 h offen",
      over: false,
    },
    {
      name: "above target: the credit segment has no room left",
      t: derived({ target: h(40), worked: h(42), expectedCredit: h(8) }),
      fill: 100,
      credit: 0,
      text: "+10:00 h über Soll",
      over: true,
    },
  ])("$name", ({ t, fill, credit, text, over }) => {
    const f = weekFill(t);
    expect(f).toBe(fill);
    expect(weekCreditFill(t, f)).toBe(credit);
    expect(weekStandingText(t)).toEqual({ text, over });
  });

  it("is the current week only when the server's today lies inside it", () => {
    expect(isCurrentWeek(week())).toBe(true);
    expect(isCurrentWeek(week({ today: "2026-01-12" }))).toBe(false);
    expect(isCurrentWeek(null)).toBe(false);
  });
});

describe("day tiles", () => {
  it.each([
    {
      name: "past day with time and a half-day vacation and requests",
      day: weekDay(0, { workedMinutes: 240, creditMinutes: 240, absence: { kind: "vacation", dayPart: "half" }, pendingRequests: 2 }),
      expected: {
        value: 480,
        barShare: 1,
        barTone: "reached",
        valueText: "8:00",
        marker: { short: "U", long: "Urlaub (halber Tag)" },
        label: "Mo, 5.1., Ist 8:00 h von 8:00 h, Urlaub (halber Tag), 2 offene Anträge",
      },
    },
    {
      name: "one pending request uses the same words",
      day: weekDay(1, { workedMinutes: 120, pendingRequests: 1 }),
      expected: { barShare: 0.25, barTone: "plain", label: "Di, 6.1., Ist 2:00 h von 8:00 h, 1 offene Anträge" },
    },
    {
      name: "future day with a target",
      day: weekDay(3, { future: true }),
      expected: { dim: true, barShare: 0, barTone: "future", valueText: "8:00", label: "Do, 8.1., Soll 8:00 h" },
    },
    {
      name: "future day with vacation credit",
      day: weekDay(4, { future: true, creditMinutes: 240, absence: { kind: "vacation", dayPart: "half" } }),
      expected: { barShare: 0.5, barTone: "future", valueText: "8:00" },
    },
    {
      name: "past day with neither time nor target",
      day: weekDay(5, { targetMinutes: 0 }),
      expected: { value: 0, barShare: 0, valueText: "\u2013", marker: null },
    },
    {
      name: "day without target but with time is full, never green",
      day: weekDay(6, { targetMinutes: 0, workedMinutes: 30 }),
      expected: { barShare: 1, barTone: "plain", valueText: "0:30" },
    },
    {
      name: "a holiday wins over an absence",
      day: weekDay(0, { holiday: { name: "Neujahr", fraction: 1 }, absence: { kind: "sick", dayPart: "full" } }),
      expected: { marker: { short: "F", long: "Feiertag: Neujahr" } },
    },
    {
      name: "an unknown absence kind",
      day: weekDay(2, { absence: { kind: "training", dayPart: "full" } }),
      expected: { marker: { short: "A", long: "Abwesend" } },
    },
    {
      name: "outside day is dim",
      day: weekDay(2, { outside: true }),
      expected: { dim: true },
    },
  ])("$name", ({ day, expected }) => {
    expect(dayTile(day, null, 0)).toMatchObject(expected);
  });

  it("adds the running minutes only to the running day", () => {
    const day = weekDay(2, { workedMinutes: 300 });
    expect(dayTile(day, "2026-01-07", 90).value).toBe(390);
    expect(dayTile(day, "2026-01-06", 90).value).toBe(300);
  });
});

describe("legend", () => {
  it("lists holidays and absences once, in order of first appearance, with full-day labels", () => {
    const days = [
      weekDay(0, { holiday: { name: "Neujahr", fraction: 1 } }),
      weekDay(1, { absence: { kind: "vacation", dayPart: "half" } }),
      weekDay(2, { absence: { kind: "vacation", dayPart: "full" } }),
      weekDay(3, { holiday: { name: "Tag X", fraction: 0.5 }, absence: { kind: "sick", dayPart: "full" } }),
      weekDay(4, { absence: { kind: "training", dayPart: "full" } }),
      weekDay(5),
      weekDay(6),
    ];
    expect(weekLegend(days)).toEqual(["F Neujahr", "U Urlaub", "F Tag X", "K Krank", "A Abwesend"]);
    expect(weekLegend([weekDay(0)])).toEqual([]);
  });
});
