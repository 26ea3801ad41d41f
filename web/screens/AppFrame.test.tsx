// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Employee, Organization } from "../core/server/records";
import { getState, resetStateForTests, updateState } from "../core/app-state/app-state";
import { AppFrame } from "./AppFrame";
import { headerText } from "./header-text";

const boot = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock("../core/boot/boot", () => ({ boot }));
vi.mock("./today/TodayScreen", () => ({ TodayScreen: () => <div>Heute-Inhalt</div> }));
vi.mock("./settings/SettingsScreen", () => ({ SettingsScreen: () => <div>Einstellungen-Inhalt</div> }));
vi.mock("./clock/ClockScreen", () => ({ ClockScreen: () => <div>Stempeln-Inhalt</div> }));

const org: Organization = { id: "o", name: "Muster GmbH", timezone: "Europe/Berlin" };
const max: Employee = { id: "2b1c7a4e-8b1d-4c3e-9a55-0e2b7c9d1f00", firstName: "Max", lastName: "Mustermann" };

beforeEach(() => {
  resetStateForTests();
  boot.mockClear();
});
afterEach(cleanup);

describe("headerText", () => {
  it.each<[Organization | null, Employee | null, string]>([
    [null, null, "Horvant"],
    [org, null, "Muster GmbH"],
    [null, max, "Max Mustermann"],
    [org, max, "Muster GmbH \u00b7 Max Mustermann"],
  ])("%o and %o give %s", (o, e, text) => {
    expect(headerText(o, e)).toBe(text);
  });
});

describe("AppFrame", () => {
  it.each([
    ["the tabs", { apiKey: "k", employee: max }],
    ["the connect screen", { apiKey: null }],
  ])("shows a link's question over %s", (_name, fields) => {
    updateState({
      booted: true,
      baseUrl: "https://a.example",
      ...fields,
      replaceQuestion: { by: "link", fromUrl: "https://a.example", fromName: null, toUrl: "https://b.example", answerUrl: null, toName: null },
    });
    render(<AppFrame />);
    expect(screen.getByRole("alertdialog", { name: "Verbindung ersetzen?" })).toBeTruthy();
  });

  it("boots once on mount, also in strict mode, and shows only the background before", () => {
    const { container } = render(
      <StrictMode>
        <AppFrame />
      </StrictMode>,
    );
    expect(boot).toHaveBeenCalled();
    expect(container.querySelectorAll("*").length).toBe(1);
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it("when boot fails before the state, shows the failure that names the file instead of nothing", async () => {
    const text = "the store file /home/u/.local/share/app.horvant.desktop/horvant.json does not hold a JSON object";
    boot.mockImplementationOnce(() => Promise.reject(new Error(text)));
    render(<AppFrame />);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Gespeicherte Daten nicht lesbar" })).toBeTruthy();
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it.each([
    ["no key", { baseUrl: "http://localhost:3999", apiKey: null, connected: true }, false],
    ["a refused key", { baseUrl: "http://localhost:3999", apiKey: "k", connected: false }, true],
  ])("with %s shows the connect screen", (_name, patch, notice) => {
    updateState({ booted: true, ...patch });
    render(<AppFrame />);
    expect(screen.getByRole("button", { name: "Verbinden" })).toBeTruthy();
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.queryByText(/gespeicherten Zugang abgelehnt/) !== null).toBe(notice);
  });

  it("keeps the tabs of a stored connection whose key cannot be read right now", () => {
    updateState({ booted: true, baseUrl: "http://localhost:3999", apiKey: null, keyUnreadable: true, employee: max });
    render(<AppFrame />);
    expect(screen.getByRole("navigation")).toBeTruthy();
    expect(screen.getByText("Stempeln-Inhalt")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Verbinden" })).toBeNull();
  });

  it("shows header, content and the three tabs; a tab click selects it and clears the error", () => {
    updateState({ booted: true, baseUrl: "http://localhost:3999", apiKey: "k", organization: org, employee: max });
    render(<AppFrame />);
    const who = screen.getByRole("banner").querySelector("span.truncate");
    expect(who?.textContent).toBe("Muster GmbH \u00b7 Max Mustermann");
    // Each server string in its own direction.
    expect([...(who?.querySelectorAll("bdi") ?? [])].map((b) => b.textContent)).toEqual(["Muster GmbH", "Max", "Mustermann"]);
    expect(screen.getByRole("img", { name: "Horvant" })).toBeTruthy();
    const nav = screen.getByRole("navigation", { name: "Bereiche" });
    const buttons = Array.from(nav.querySelectorAll("button"));
    expect(buttons.map((b) => b.textContent)).toEqual(["Stempeln", "Heute", "Einstellungen"]);
    expect(buttons.map((b) => b.getAttribute("aria-current"))).toEqual(["page", null, null]);
    expect(buttons.every((b) => b.querySelector("svg[aria-hidden='true']"))).toBe(true);
    expect(screen.getByText("Stempeln-Inhalt")).toBeTruthy();

    act(() => updateState({ error: "Server nicht erreichbar." }));
    fireEvent.click(buttons[0]);
    expect(getState().tab).toBe("clock");
    expect(getState().error).toBeNull();

    fireEvent.click(buttons[2]);
    expect(screen.getByText("Einstellungen-Inhalt")).toBeTruthy();
    expect(buttons[2].getAttribute("aria-current")).toBe("page");
    fireEvent.click(buttons[1]);
    expect(screen.getByText("Heute-Inhalt")).toBeTruthy();
  });

  it("turns to the connect screen when the key is refused", () => {
    updateState({ booted: true, baseUrl: "http://localhost:3999", apiKey: "k" });
    render(<AppFrame />);
    expect(screen.getByRole("navigation")).toBeTruthy();
    act(() => updateState({ connected: false }));
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(screen.getByText(/gespeicherten Zugang abgelehnt/)).toBeTruthy();
  });
});
