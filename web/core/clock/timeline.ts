// One timeline for every view. The server moves a punch by the device's clock offset when the
// offset is beyond the skew threshold; the engine then keeps the server's instants on the device's
// clock (the rules compare them with the device's own stamps), and every view counts a running
// session from there, and shows clock times as the server holds them. Within the threshold both
// clocks read the same.

/** Beyond this the device's clock counts as wrong: the server moves its punches by the offset. */
export const clockSkewThresholdSeconds = 300;

/**
 * How far the device's clock runs behind the server's, in milliseconds, where it counts
 * (`clockOffsetSeconds` is positive when the device is behind); 0 within the threshold.
 */
export function deviceShiftMs(offsetSeconds: number | null | undefined): number {
  if (typeof offsetSeconds !== "number" || !Number.isFinite(offsetSeconds)) return 0;
  return Math.abs(offsetSeconds) <= clockSkewThresholdSeconds ? 0 : offsetSeconds * 1000;
}

function moved(instant: string | null, ms: number): string | null {
  if (instant === null || ms === 0) return instant;
  const at = Date.parse(instant);
  return Number.isFinite(at) ? new Date(at + ms).toISOString() : instant;
}

/** A server's instant on the device's clock. */
export function onDeviceClock(instant: string | null, offsetSeconds: number | null | undefined): string | null {
  return moved(instant, -deviceShiftMs(offsetSeconds));
}

/** An instant of the device's clock as the server holds it. */
export function onServerClock(instant: string | null, offsetSeconds: number | null | undefined): string | null {
  return moved(instant, deviceShiftMs(offsetSeconds));
}

/** The device's now on the server's clock: what a running session the server holds is counted to. */
export function serverNow(now: Date, offsetSeconds: number | null | undefined): Date {
  const ms = deviceShiftMs(offsetSeconds);
  return ms === 0 ? now : new Date(now.getTime() + ms);
}
