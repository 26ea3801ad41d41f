// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { WeekCard, type WeekCardProps, weekOutdatedText } from "./WeekCard";
import { totals, week, weekDay } from "../test-fixtures";
import { wholeText } from "../../whole-text";

afterEach(cleanup);

const now = new Date("2026-01-07T11:00:00.000Z");

function renderCard(props: Partial<WeekCardProps>) {
  const actions = { onPrev: vi.fn(), onNext: vi.fn(), onOpenDay: vi.fn() };
  render(
    <WeekCard week={null} loading={false} error={null} outdated={false} now={now} canNext={false} {...actions} {...props} />,
  );
  return actions;
}

const prev = () => screen.getByRole("button", { name: "Vorherige Woche" }) as HTMLButtonElement;
const next = () => screen.getByRole("button", { name: "Nächste Woche" }) as HTMLButtonElement;

describe("WeekCard states", () => {
  it("during the first load: placeholder, busy, the week line dashed and no way back yet", () => {
    const { container } = render(
      <WeekCard week={null} loading error={null} outdated={false} now={now} canNext={false} onPrev={vi.fn()} onNext={vi.fn()} onOpenDay={vi.fn()} />,
    );
    expect(container.querySelector("section")?.getAttribute("aria-busy")).toBe("true");
    expect(screen.getByText("Diese Woche")).toBeTruthy();
    expect(screen.getByText("KW \u2013")).toBeTruthy();
    expect(container.querySelector(".animate-pulse")).not.toBeNull();
    expect(prev().disabled).toBe(true);
    expect(next().disabled).toBe(true);
  });

  it("after a failed load: the error alone, the previous week reachable", () => {
    const { onPrev } = renderCard({ error: "Server nicht erreichbar. Prüfe die Adresse und die Verbindung." });
    expect(screen.getByRole("alert").textContent).toContain("Server nicht erreichbar.");
    expect(prev().disabled).toBe(false);
    fireEvent.click(prev());
    expect(onPrev).toHaveBeenCalledTimes(1);
  });

  it("for a server too old: the notice, no buttons, no week line", () => {
    renderCard({ error: "egal", outdated: true });
    expect(screen.getByText(weekOutdatedText)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Vorherige Woche" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Nächste Woche" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(document.body.textContent).not.toContain("KW");
  });
});

describe("WeekCard figures", () => {
  it("shows totals, progress, remainder, balance and credit still to come", () => {
    const w = week({
      totals: totals({ target: 2400, targetToDate: 1440, worked: 1200, ist: 1200, expectedCredit: 480, balanceToDate: -240, remaining: 720 }),
    });
    renderCard({ week: w, canNext: true });
    expect(screen.getByText(wholeText("KW 2 \u00b7 5.1.\u201311.1."))).toBeTruthy();
    expect(screen.getByText("20:00")).toBeTruthy();
    expect(screen.getByText("h von 40:00 h")).toBeTruthy();
    const bar = screen.getByRole("progressbar", { name: "Wochensoll erreicht" });
    expect(bar.getAttribute("aria-valuenow")).toBe("50");
    expect((bar.children[1] as HTMLElement).style.width).toBe("20%");
    expect(screen.getByText(wholeText("Noch 12:00 h offen"))).toBeTruthy();
    expect(screen.getByText(wholeText("Saldo bis heute -4:00 h"))).toBeTruthy();
    expect(screen.getByText(wholeText("Eingerechnet: 8:00 h Gutschrift für kommende Tage (Urlaub, Feiertag)."))).toBeTruthy();
    expect(next().disabled).toBe(false);
  });

  it("without a target: no bar, still the balance and the grid", () => {
    renderCard({ week: week({ totals: totals({ target: 0, worked: 30, ist: 30, balanceToDate: 30 }) }) });
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByText("Kein Soll in dieser Woche")).toBeTruthy();
    expect(screen.getByText(wholeText("Saldo bis heute +0:30 h"))).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /^(Mo|Di|Mi|Do|Fr|Sa|So), / })).toHaveLength(7);
  });

  it("a week that does not hold the server's today is captioned Woche", () => {
    renderCard({ week: week({ today: "2026-01-14" }) });
    expect(screen.getByText("Woche")).toBeTruthy();
    expect(screen.queryByText("Diese Woche")).toBeNull();
  });

  it.each([
    { inAccount: true, figure: "17:00", day: "Mi, 7.1., Ist 3:00 h von 8:00 h" },
    { inAccount: false, figure: "15:00", day: "Mi, 7.1., Ist 1:00 h von 8:00 h" },
  ])("a running entry (in account: $inAccount) moves week and day together", ({ inAccount, figure, day }) => {
    const days = [0, 1, 2, 3, 4, 5, 6].map((i) =>
      weekDay(i, i === 2 ? { today: true, workedMinutes: 60, inAccount } : { workedMinutes: i < 2 ? 420 : 0, future: i > 2 }),
    );
    const w = week({
      days,
      totals: totals({ target: 2400, worked: 900, ist: 900 }),
      open: { sessionId: "5f0c7e1a-8d2b-4c3e-9f4a-1b2c3d4e5f60", date: "2026-01-07", startAt: "2026-01-07T09:00:00.000Z", breakMinutes: 0 },
    });
    const { onOpenDay } = renderCard({ week: w });
    expect(screen.getByText(figure)).toBeTruthy();
    const tile = screen.getByRole("button", { name: day });
    expect(tile.getAttribute("aria-current")).toBe("date");
    fireEvent.click(tile);
    expect(onOpenDay).toHaveBeenCalledWith("2026-01-07");
  });

  it("opens future days too and lists the legend once", () => {
    const days = [0, 1, 2, 3, 4, 5, 6].map((i) =>
      weekDay(i, {
        future: i > 2,
        absence: i === 3 || i === 4 ? { kind: "vacation", dayPart: i === 3 ? "half" : "full" } : null,
        holiday: i === 0 ? { name: "Neujahr", fraction: 1 } : null,
      }),
    );
    const { onOpenDay } = renderCard({ week: week({ days }) });
    const future = screen.getByRole("button", { name: "Fr, 9.1., Soll 8:00 h, Urlaub" });
    fireEvent.click(future);
    expect(onOpenDay).toHaveBeenCalledWith("2026-01-09");
    const legend = screen.getByText((_, el) => el?.tagName === "P" && el.textContent === "F Neujahr \u00b7 U Urlaub");
    // The holiday's name is the server's: each entry in its own direction.
    expect([...legend.querySelectorAll("bdi")].map((b) => b.textContent)).toEqual(["F Neujahr", "U Urlaub"]);
    expect(within(future).getByText("U")).toBeTruthy();
  });
});
