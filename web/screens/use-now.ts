import { useEffect, useState } from "react";

/**
 * The current time, renewed every interval while the component is shown.
 * While the page is hidden (the window closed to the status icon) the timer
 * rests, so a hidden window costs no renders; it catches up at once when the
 * page is shown again.
 */
export function useNow(intervalMs = 1000): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | undefined;
    const hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";
    const start = () => {
      if (timer === undefined) timer = setInterval(() => setNow(new Date()), intervalMs);
    };
    const stop = () => {
      if (timer !== undefined) clearInterval(timer);
      timer = undefined;
    };
    const onVisibility = () => {
      if (hidden()) {
        stop();
      } else {
        setNow(new Date());
        start();
      }
    };
    if (!hidden()) start();
    if (typeof document !== "undefined") document.addEventListener("visibilitychange", onVisibility);
    return () => {
      stop();
      if (typeof document !== "undefined") document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [intervalMs]);
  return now;
}
