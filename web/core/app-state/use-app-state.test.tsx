// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { resetStateForTests, updateState, useAppState } from "./app-state";

afterEach(() => resetStateForTests());

function Tab() {
  const state = useAppState();
  return <p>{state.tab}</p>;
}

it("renders again after every update", () => {
  render(<Tab />);
  expect(screen.getByText("clock")).toBeTruthy();
  act(() => updateState({ tab: "today" }));
  expect(screen.getByText("today")).toBeTruthy();
});
