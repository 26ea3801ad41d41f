// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { RejectedPunchList } from "./RejectedPunchList";
import { day } from "./test-fixtures";

afterEach(cleanup);

const punch = (id: string, at: string, fields: Partial<{ type: string; applied: boolean; rejectReason: string | null }>) => ({
  id,
  type: "clock_in",
  at,
  applied: false,
  rejectReason: "already_in",
  ...fields,
});

describe("RejectedPunchList", () => {
  it("renders nothing, not even its caption, without rejections", () => {
    const d = day({ punches: [punch("1", "2026-01-07T07:00:00Z", { applied: true, rejectReason: null })] });
    const { container } = render(<RejectedPunchList day={d} tz="Europe/Berlin" local={[]} />);
    expect(container.innerHTML).toBe("");
  });

  it("lists a punch known on the device and to the server once, device entries first", () => {
    const d = day({
      punches: [
        punch("1", "2026-01-07T07:00:00Z", { type: "clock_in", rejectReason: "month_locked" }),
        punch("2", "2026-01-07T09:15:00.000Z", { type: "lunch", rejectReason: "odd" }),
        punch("3", "2026-01-07T10:00:00Z", { type: "clock_out", applied: false, rejectReason: "" }),
      ],
    });
    const local = [{ clientId: "c1", type: "clock_in" as const, at: "2026-01-07T07:00:00.000Z", reason: "month_locked" }];
    const hint = vi.fn();
    render(<RejectedPunchList day={d} tz="Europe/Berlin" local={local} hint={hint} />);
    expect(screen.getByText("Abgelehnte Stempelungen")).toBeTruthy();
    const rows = screen.getAllByRole("listitem").map((li) => li.textContent);
    expect(rows).toEqual([
      "08:00 Einstempeln: Der Monat ist gesperrt \u2013 die Buchung wurde gespeichert, aber nicht angewendet.",
      "10:15 lunch: Abgelehnt (odd)",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Fehlende Zeit in der Tagesansicht nachtragen" }));
    expect(hint).toHaveBeenCalledTimes(1);
  });

  it("shows the device's entries without a loaded day, and no link without a hint", () => {
    const local = [{ clientId: "c1", type: "break_start" as const, at: "2026-01-07T11:00:00.000Z", reason: "not_in" }];
    render(<RejectedPunchList day={null} tz="Europe/Berlin" local={local} />);
    expect(screen.getByRole("listitem").textContent).toBe("12:00 Pause beginnen: Du bist nicht eingestempelt.");
    expect(screen.queryByRole("button")).toBeNull();
  });
});
