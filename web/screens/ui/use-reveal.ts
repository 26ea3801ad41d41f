import { useEffect, useRef } from "react";

/**
 * Brings the element into view each time `what` changes to something shown: a failure that
 * appears below the fold or under the tab bar would look like nothing happened.
 */
export function useReveal<T extends HTMLElement>(what: unknown) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (what === null || what === undefined || what === false) return;
    ref.current?.scrollIntoView?.({ block: "nearest" });
  }, [what]);
  return ref;
}
