import { useEffect, useRef } from "react";

/**
 * For the heading of a view that replaces another: when the view appears and the focus was
 * lost with the element that had it (the pressed button went with the old view), the focus
 * goes to the heading, so that the keyboard goes on from the new view's top. `shown` is
 * false while a screen shows another view in the heading's place.
 */
export function useFocusWhenLost<T extends HTMLElement>(shown = true) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (!shown) return;
    const active = document.activeElement;
    if (active === null || active === document.body) ref.current?.focus({ preventScroll: true });
  }, [shown]);
  return ref;
}
