// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button, type ButtonVariant } from "./Button";
import { classNames } from "./class-names";
import { ErrorBox } from "./ErrorBox";
import { Notice } from "./Notice";
import { ThemePicker } from "./ThemePicker";
import { ToggleRow } from "./ToggleRow";
import { Wordmark } from "./Wordmark";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("classNames", () => {
  it("drops false, null, undefined and empty parts and keeps the order", () => {
    expect(classNames("a", false, null, "", undefined, "b")).toBe("a b");
    expect(classNames()).toBe("");
  });
});

describe("Button", () => {
  it("shows the spinner instead of the icon while loading, is disabled and busy", () => {
    const onClick = vi.fn();
    render(
      <Button variant="go" icon loading onClick={onClick}>
        Einstempeln
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Einstempeln" });
    expect(button.getAttribute("aria-busy")).toBe("true");
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(button.querySelector("svg.animate-spin")).not.toBeNull();
    expect(button.querySelector("path[d^='M1.5']")).toBeNull();
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it.each<[ButtonVariant, boolean]>([
    ["go", true],
    ["signal", true],
    ["neutral", false],
    ["ghost", false],
    ["danger", false],
  ])("variant %s with icon draws an icon: %s", (variant, drawn) => {
    render(
      <Button variant={variant} icon>
        Los
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Los" });
    expect(button.hasAttribute("aria-busy")).toBe(false);
    expect(button.querySelectorAll("[aria-hidden='true']").length).toBe(drawn ? 1 : 0);
    expect(button.getAttribute("type")).toBe("button");
  });

  it("passes further attributes and the click through", () => {
    const onClick = vi.fn();
    render(
      <Button aria-label="Weiter" data-x="1" onClick={onClick}>
        →
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Weiter" });
    expect(button.getAttribute("data-x")).toBe("1");
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe("Notice", () => {
  it.each([
    ["amber", null],
    ["red", "alert"],
    ["green", "status"],
  ] as const)("tone %s has role %s", (tone, role) => {
    const { container } = render(<Notice tone={tone}>Text</Notice>);
    expect((container.firstChild as HTMLElement).getAttribute("role")).toBe(role);
  });
});

describe("Wordmark", () => {
  it.each([
    [30, "27"],
    [18, "16"],
    [23, "21"],
  ])("size %i draws its clock %s px square", (size, px) => {
    render(<Wordmark size={size} />);
    const mark = screen.getByRole("img", { name: "Horvant" });
    const svg = mark.querySelector("svg")!;
    expect(svg.getAttribute("width")).toBe(px);
    expect(svg.getAttribute("height")).toBe(px);
    expect(mark.textContent).toBe("hrvant");
    cleanup();
  });
});

describe("ToggleRow", () => {
  it("reports the opposite value and mirrors checked and disabled", () => {
    const onChange = vi.fn();
    render(<ToggleRow label="Immer im Vordergrund" hint="Hinweis" checked={false} onChange={onChange} />);
    const toggle = screen.getByRole("switch", { name: "Immer im Vordergrund" });
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(toggle);
    expect(onChange).toHaveBeenCalledWith(true);
    expect(screen.getByText("Hinweis")).toBeTruthy();
    cleanup();
    render(<ToggleRow label="X" checked disabled onChange={onChange} />);
    const disabled = screen.getByRole("switch", { name: "X" }) as HTMLButtonElement;
    expect(disabled.getAttribute("aria-checked")).toBe("true");
    expect(disabled.disabled).toBe(true);
  });
});

describe("ThemePicker", () => {
  it("lists System, Dunkel, Hell, marks the value and reports every click", () => {
    const onChange = vi.fn();
    render(<ThemePicker value="dark" onChange={onChange} />);
    const group = screen.getByRole("radiogroup", { name: "Darstellung" });
    const radios = screen.getAllByRole("radio");
    expect(radios.map((r) => r.textContent)).toEqual(["System", "Dunkel", "Hell"]);
    expect(radios.map((r) => r.getAttribute("aria-checked"))).toEqual(["false", "true", "false"]);
    expect(group.contains(radios[0])).toBe(true);
    fireEvent.click(radios[1]);
    fireEvent.click(radios[2]);
    expect(onChange.mock.calls).toEqual([["dark"], ["light"]]);
  });
});

describe("ErrorBox", () => {
  it("copies the message and reads Kopiert for 1.5 s", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<ErrorBox message="Server nicht erreichbar." />);
    expect(screen.getByRole("alert").textContent).toContain("Server nicht erreichbar.");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Kopieren" }));
    });
    expect(writeText).toHaveBeenCalledWith("Server nicht erreichbar.");
    expect(screen.getByRole("button", { name: "Kopiert" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1499));
    expect(screen.getByRole("button", { name: "Kopiert" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("button", { name: "Kopieren" })).toBeTruthy();
  });

  it("keeps Kopieren when the clipboard refuses", async () => {
    const writeText = vi.fn(() => Promise.reject(new Error("denied")));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<ErrorBox message="x" />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Kopieren" }));
    });
    expect(screen.getByRole("button", { name: "Kopieren" })).toBeTruthy();
  });
});
