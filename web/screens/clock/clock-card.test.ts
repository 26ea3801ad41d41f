import { describe, expect, it } from "vitest";
import type { Organization, Project } from "../../core/server/records";
import type { ClockSnapshot } from "../../core/clock/snapshot";
import { clockCard, projectLabel } from "./clock-card";

const berlin: Organization = { id: "org", name: "Muster GmbH", timezone: "Europe/Berlin" };
const projectId = "6f1c2a4e-8b1d-4c3e-9a55-0e2b7c9d1f00";
const projects: Project[] = [{ id: projectId, name: "Website", code: "P-7" }];

function snapshot(fields: Partial<ClockSnapshot> & { worked?: number; target?: number }): ClockSnapshot {
  const { worked = 0, target = 0, ...rest } = fields;
  return {
    status: "out",
    since: null,
    projectId: null,
    today: {
      date: "2026-01-05",
      workedMinutes: worked,
      breakMinutes: 0,
      targetMinutes: target,
      balanceMinutes: worked - target,
      flags: [],
    },
    serverSyncedAt: null,
    ...rest,
  };
}

// Berlin is UTC+1 on 2026-01-05.
const at = (berlinTime: string) => new Date(`2026-01-05T${berlinTime}+01:00`);
const iso = (berlinTime: string) => at(berlinTime).toISOString();

interface Case {
  name: string;
  clock: ClockSnapshot | null;
  now: Date;
  organization?: Organization | null;
  clockOffsetSeconds?: number;
  expect: Record<string, unknown>;
}

const cases: Case[] = [
  {
    name: "no snapshot",
    clock: null,
    now: at("10:00:00"),
    expect: {
      status: "out",
      statusLine: "Nicht eingestempelt",
      workedText: "0:00",
      secondsText: "00",
      totalsText: "0:00 h von 0:00 h",
      outlookText: "Soll erreicht",
      progress: 0,
      projectName: null,
    },
  },
  {
    name: "target 0 while clocked in",
    clock: snapshot({ status: "in", since: iso("08:00:00"), target: 0 }),
    now: at("10:00:30"),
    expect: { workedText: "2:00", secondsText: "30", outlookText: "Soll erreicht", progress: 0 },
  },
  {
    name: "clocked in at 07:30 with 8 h target, at 09:00",
    clock: snapshot({ status: "in", since: iso("07:30:00"), target: 480 }),
    now: at("09:00:00"),
    expect: {
      statusLine: "Gestempelt seit 07:30 \u00b7 1:30 h",
      workedText: "1:30",
      totalsText: "1:30 h von 8:00 h",
      outlookText: "Feierabend rechnerisch 15:30",
      progress: 18.75,
      remaining: 390,
    },
  },
  {
    name: "after a break started at 09:00 the worked time stands still",
    clock: snapshot({ status: "break", since: iso("09:00:00"), worked: 90, target: 480 }),
    now: at("09:20:45"),
    expect: {
      statusLine: "Pause seit 09:00 \u00b7 0:20 h",
      workedText: "1:30",
      secondsText: "00",
      totalsText: "1:30 h von 8:00 h",
      outlookText: "Noch 6:30 h offen",
    },
  },
  {
    name: "end of work past midnight wraps",
    clock: snapshot({ status: "in", since: iso("22:00:00"), worked: 300, target: 480 }),
    now: at("22:00:00"),
    expect: { outlookText: "Feierabend rechnerisch 01:00", remaining: 180 },
  },
  {
    name: "since in the future counts as zero",
    clock: snapshot({ status: "in", since: iso("10:05:00"), worked: 60, target: 480 }),
    now: at("10:00:00"),
    expect: {
      statusLine: "Gestempelt seit 10:05 \u00b7 0:00 h",
      workedText: "1:00",
      secondsText: "00",
      outlookText: "Feierabend rechnerisch 17:00",
    },
  },
  {
    name: "open break larger than the session adds nothing and subtracts nothing",
    clock: snapshot({ status: "in", since: iso("09:30:00"), worked: 100, target: 480, openBreakMinutes: 45 }),
    now: at("10:00:00"),
    expect: { workedText: "1:40", totalsText: "1:40 h von 8:00 h" },
  },
  {
    name: "open break is deducted from the running session",
    clock: snapshot({ status: "in", since: iso("08:00:00"), worked: 0, target: 480, openBreakMinutes: 30 }),
    now: at("10:00:10"),
    expect: { workedText: "1:30", secondsText: "10", statusLine: "Gestempelt seit 08:00 \u00b7 2:00 h" },
  },
  {
    name: "target reached while clocked in",
    clock: snapshot({ status: "in", since: iso("16:00:00"), worked: 450, target: 480 }),
    now: at("16:45:00"),
    expect: { workedText: "8:15", outlookText: "Soll erreicht", progress: 100, remaining: 0 },
  },
  {
    name: "clocked out with time left",
    clock: snapshot({ status: "out", since: iso("12:00:00"), worked: 240, target: 480, projectId }),
    now: at("13:00:00"),
    expect: { statusLine: "Nicht eingestempelt", outlookText: "Noch 4:00 h offen", progress: 50, projectName: null },
  },
  {
    name: "project name while clocked in",
    clock: snapshot({ status: "in", since: iso("08:00:00"), projectId }),
    now: at("08:00:01"),
    expect: { projectName: "Website", secondsText: "01" },
  },
  {
    name: "unknown project id shows no project",
    clock: snapshot({ status: "break", since: iso("08:00:00"), projectId: "00000000-0000-4000-8000-000000000000" }),
    now: at("08:10:00"),
    expect: { projectName: null },
  },
  {
    name: "times in the organisation's zone",
    clock: snapshot({ status: "in", since: "2026-01-05T07:30:00.000Z", target: 480 }),
    organization: { id: "o", name: "UTC AG", timezone: "UTC" },
    now: new Date("2026-01-05T09:00:00.000Z"),
    expect: { statusLine: "Gestempelt seit 07:30 \u00b7 1:30 h", outlookText: "Feierabend rechnerisch 15:30" },
  },
  {
    name: "no organisation counts in Europe/Berlin",
    clock: snapshot({ status: "in", since: "2026-01-05T06:30:00.000Z", target: 480 }),
    organization: null,
    now: new Date("2026-01-05T08:00:00.000Z"),
    expect: { statusLine: "Gestempelt seit 07:30 \u00b7 1:30 h", outlookText: "Feierabend rechnerisch 15:30" },
  },
  {
    name: "a zone name the time-zone database does not know counts in Europe/Berlin",
    clock: snapshot({ status: "in", since: "2026-01-05T06:30:00.000Z", target: 480 }),
    organization: { id: "o", name: "Muster GmbH", timezone: "Mitteleuropa/Zeit" },
    now: new Date("2026-01-05T08:00:00.000Z"),
    expect: { statusLine: "Gestempelt seit 07:30 \u00b7 1:30 h", outlookText: "Feierabend rechnerisch 15:30" },
  },
  {
    name: "a server's figure of 2^53-1 minutes is shown as it is, set smaller to stay inside the card",
    clock: snapshot({ status: "in", since: "2026-01-05T08:00:00.000Z", worked: Number.MAX_SAFE_INTEGER, target: Number.MAX_SAFE_INTEGER }),
    now: at("10:00"),
    expect: {
      workedText: expect.stringMatching(/^150119987579\d{3}:\d{2}$/),
      workedScale: 5 / 18,
      outlookText: "Soll erreicht",
      progress: 100,
    },
  },
  {
    name: "100 h worked beyond a target of 8 h: the true figure, and the bar and the outlook from it",
    clock: snapshot({ status: "out", since: null, worked: 6000, target: 480 }),
    now: at("10:00"),
    expect: { worked: 6000, workedText: "100:00", workedScale: 5 / 6, totalsText: "100:00 h von 8:00 h", outlookText: "Soll erreicht", progress: 100, remaining: 0 },
  },
  {
    name: "a target of 120 h with 100 h worked is still 20 h open",
    clock: snapshot({ status: "out", since: null, worked: 6000, target: 7200 }),
    now: at("10:00"),
    expect: { remaining: 1200, outlookText: "Noch 20:00 h offen", totalsText: "100:00 h von 120:00 h" },
  },
  {
    name: "a stamp from long ago shows the hours since as they are",
    clock: snapshot({ status: "break", since: "1970-01-01T00:00:00.000Z", worked: 60, target: 480 }),
    now: at("10:00"),
    expect: { statusLine: expect.stringMatching(/^Pause seit 01:00 \u00b7 \d{6}:\d{2} h$/), workedText: "1:00", workedScale: 1 },
  },
  {
    name: "the device 600 s behind: the clock-in shown as the server holds it, the time still counted alike",
    // The snapshot holds the server's 07:00 on the device's clock (06:50); the device reads 07:20.
    clock: snapshot({ status: "in", since: "2026-01-05T05:50:00.000Z", target: 480 }),
    clockOffsetSeconds: 600,
    now: new Date("2026-01-05T06:20:00.000Z"),
    expect: { statusLine: "Gestempelt seit 07:00 \u00b7 0:30 h", worked: 30, outlookText: "Feierabend rechnerisch 15:00" },
  },
];

describe("clockCard", () => {
  it.each(cases)("$name", ({ clock, now, organization, clockOffsetSeconds, expect: expected }) => {
    const card = clockCard({ clock, organization: organization === undefined ? berlin : organization, projects, clockOffsetSeconds }, now);
    expect(card).toMatchObject(expected);
  });

  it("labels a project by code and name, or by name alone", () => {
    expect(projectLabel({ id: projectId, name: "Website", code: "P-7" })).toBe("P-7 Website");
    expect(projectLabel({ id: projectId, name: "Intern", code: "" })).toBe("Intern");
    expect(projectLabel({ id: projectId, name: "Intern", code: null })).toBe("Intern");
  });
});
