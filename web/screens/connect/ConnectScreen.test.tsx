// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getState, resetStateForTests, updateState } from "../../core/app-state/app-state";
import { ConnectScreen } from "./ConnectScreen";
import { defaultServerUrl } from "./connect-texts";

const connectWithKey = vi.hoisted(() => vi.fn((_server: string, _key: string) => Promise.resolve(true)));
const disconnect = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock("../../core/connection/connection", () => ({ connectWithKey, disconnect }));

const serverInput = () => document.querySelector("input[name='baseUrl']") as HTMLInputElement;
const keyInput = () => document.querySelector("input[name='apiKey']") as HTMLInputElement;
const connectButton = () => screen.getByRole("button", { name: "Verbinden" }) as HTMLButtonElement;

beforeEach(() => {
  resetStateForTests();
  updateState({ booted: true });
  connectWithKey.mockClear();
  disconnect.mockClear();
});
afterEach(cleanup);

describe("ConnectScreen", () => {
  it("introduces itself with its exact text and waits for a link", () => {
    render(<ConnectScreen />);
    expect(screen.getByRole("img", { name: "Horvant" }).querySelector("svg")?.getAttribute("width")).toBe("27");
    expect(
      screen.getByText(
        "Verbinde die Stempeluhr mit deiner Firma. In der Web-App unter Einstellungen, Apps auf \u201eDesktop verbinden\" klicken \u2013 der Link \u00f6ffnet diese App. Oder Server und API-Key hier eintragen.",
      ),
    ).toBeTruthy();
    expect(screen.getByText("Wartet auf einen Verbindungslink (horvant://connect).")).toBeTruthy();
    expect(serverInput().value).toBe(defaultServerUrl);
    expect(serverInput().placeholder).toBe(defaultServerUrl);
    expect(serverInput().type).toBe("url");
    expect(keyInput().type).toBe("password");
    expect(keyInput().placeholder).toBe("In der Web-App erzeugt");
    expect(defaultServerUrl.startsWith("https://")).toBe(true);
  });

  it.each([
    ["", "", true],
    ["https://example.org", "", true],
    ["https://example.org", "   ", true],
    ["   ", "key", true],
    ["example.org", "key", false],
  ])("server %j and key %j: disabled %s", (server, key, disabled) => {
    render(<ConnectScreen />);
    fireEvent.change(serverInput(), { target: { value: server } });
    fireEvent.change(keyInput(), { target: { value: key } });
    expect(connectButton().disabled).toBe(disabled);
    fireEvent.submit(connectButton().form!);
    expect(connectWithKey).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });

  it("connects with the texts as typed and empties the key on success", async () => {
    updateState({ baseUrl: "http://localhost:3999" });
    render(<ConnectScreen />);
    expect(serverInput().value).toBe("http://localhost:3999");
    fireEvent.change(keyInput(), { target: { value: " secret " } });
    await act(async () => {
      fireEvent.submit(connectButton().form!);
    });
    expect(connectWithKey).toHaveBeenCalledWith("http://localhost:3999", " secret ");
    expect(keyInput().value).toBe("");
  });

  it("keeps both texts and shows the error when connecting fails", async () => {
    connectWithKey.mockImplementationOnce(() => {
      updateState({ error: "API-Key ung\u00fcltig oder widerrufen." });
      return Promise.reject(new Error("401"));
    });
    render(<ConnectScreen />);
    fireEvent.change(serverInput(), { target: { value: "localhost:3999" } });
    fireEvent.change(keyInput(), { target: { value: "wrong" } });
    await act(async () => {
      fireEvent.click(connectButton());
    });
    expect(connectWithKey).toHaveBeenCalledWith("localhost:3999", "wrong");
    expect(screen.getByRole("alert").textContent).toBe("API-Key ung\u00fcltig oder widerrufen.");
    expect(serverInput().value).toBe("localhost:3999");
    expect(keyInput().value).toBe("wrong");
  });

  it("keeps both texts when the user keeps the current connection instead", async () => {
    connectWithKey.mockImplementationOnce(() => Promise.resolve(false));
    render(<ConnectScreen />);
    fireEvent.change(serverInput(), { target: { value: "localhost:3999" } });
    fireEvent.change(keyInput(), { target: { value: "other" } });
    await act(async () => {
      fireEvent.click(connectButton());
    });
    expect(serverInput().value).toBe("localhost:3999");
    expect(keyInput().value).toBe("other");
  });

  it("while busy shows the spinner and the connecting line", () => {
    updateState({ busy: true });
    render(<ConnectScreen />);
    fireEvent.change(keyInput(), { target: { value: "key" } });
    expect(connectButton().getAttribute("aria-busy")).toBe("true");
    expect(connectButton().disabled).toBe(true);
    expect(screen.getByText("Verbindung wird hergestellt \u2026")).toBeTruthy();
    fireEvent.submit(connectButton().form!);
    expect(connectWithKey).not.toHaveBeenCalled();
  });

  it("offers to discard refused access data and keeps the address", () => {
    updateState({ baseUrl: "http://localhost:3999", apiKey: "old", connected: false });
    render(<ConnectScreen />);
    const notice = screen.getByRole("alert");
    expect(notice.textContent).toBe(
      "Der Server hat den gespeicherten Zugang abgelehnt. Verbinde die App neu oder verwirf die Zugangsdaten.",
    );
    fireEvent.click(screen.getByRole("button", { name: "verwirf die Zugangsdaten" }));
    expect(disconnect).toHaveBeenCalledTimes(1);
    act(() => updateState({ apiKey: null, connected: true }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(serverInput().value).toBe("http://localhost:3999");
  });

  it("shows why discarding refused access data failed", async () => {
    const text = "Trennen fehlgeschlagen: keyring locked. Die App bleibt verbunden, keine Buchung geht verloren.";
    disconnect.mockImplementationOnce(() => Promise.reject(new Error(text)));
    updateState({ baseUrl: "http://localhost:3999", apiKey: "old", connected: false });
    render(<ConnectScreen />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "verwirf die Zugangsdaten" }));
    });
    expect(getState().error).toBe(text);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("asks before discarding refused access data drops waiting punches, with their count", () => {
    const punch = { clientId: "c1", type: "clock_in" as const, at: "2026-12-17T08:00:00.000Z", projectId: null };
    updateState({ baseUrl: "http://localhost:3999", apiKey: "old", connected: false, queue: [punch, { ...punch, clientId: "c2" }] });
    render(<ConnectScreen />);
    fireEvent.click(screen.getByRole("button", { name: "verwirf die Zugangsdaten" }));
    expect(disconnect).not.toHaveBeenCalled();
    expect(screen.getByText(/2 nicht \u00fcbertragene Buchungen gehen verloren/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Abbrechen" }));
    expect(disconnect).not.toHaveBeenCalled();
    expect(screen.queryByText(/gehen verloren/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "verwirf die Zugangsdaten" }));
    fireEvent.click(screen.getByRole("button", { name: "Verwerfen" }));
    expect(disconnect).toHaveBeenCalledTimes(1);
  });
});
