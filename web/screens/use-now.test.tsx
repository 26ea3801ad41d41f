// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useNow } from "./use-now";

describe("useNow", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-05T08:00:00.000Z"));
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("holds the time of the first render and renews it every second by default", () => {
    const { result } = renderHook(() => useNow());
    expect(result.current.toISOString()).toBe("2026-01-05T08:00:00.000Z");
    act(() => vi.advanceTimersByTime(999));
    expect(result.current.toISOString()).toBe("2026-01-05T08:00:00.000Z");
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.toISOString()).toBe("2026-01-05T08:00:01.000Z");
  });

  it("follows a changed interval and stops when the component goes away", () => {
    const { result, rerender, unmount } = renderHook(({ ms }) => useNow(ms), { initialProps: { ms: 30_000 } });
    act(() => vi.advanceTimersByTime(29_000));
    expect(result.current.toISOString()).toBe("2026-01-05T08:00:00.000Z");
    rerender({ ms: 1000 });
    act(() => vi.advanceTimersByTime(1000));
    expect(result.current.toISOString()).toBe("2026-01-05T08:00:30.000Z");
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("rests while the page is hidden and catches up when it is shown again", () => {
    let state: DocumentVisibilityState = "visible";
    const spy = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => state);
    try {
      const { result } = renderHook(() => useNow());
      state = "hidden";
      act(() => {
        document.dispatchEvent(new Event("visibilitychange"));
      });
      expect(vi.getTimerCount()).toBe(0);
      act(() => vi.advanceTimersByTime(60_000));
      expect(result.current.toISOString()).toBe("2026-01-05T08:00:00.000Z");
      state = "visible";
      act(() => {
        document.dispatchEvent(new Event("visibilitychange"));
      });
      expect(result.current.toISOString()).toBe("2026-01-05T08:01:00.000Z");
      act(() => vi.advanceTimersByTime(1000));
      expect(result.current.toISOString()).toBe("2026-01-05T08:01:01.000Z");
      expect(vi.getTimerCount()).toBe(1);
    } finally {
      spy.mockRestore();
    }
  });
});
