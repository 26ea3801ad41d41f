/**
 * How much of one text from the server a screen shows. Longer texts are more than anyone
 * reads in this window, and an unbroken run of many thousand characters takes the layout
 * seconds: such a text shows its start and an ellipsis.
 */
export const serverTextLimit = 2000;

const ellipsis = "\u2026";

/** A run this long without a blank is broken inside its word anyway. */
const longRunLength = 40;
const longRun = new RegExp(`\\S{${longRunLength},}`, "u");

/** The text as shown: at most `serverTextLimit` code points, else that many and an ellipsis. */
export function shownServerText(text: string): string {
  // Counting code points is only needed once the UTF-16 length could be over the limit.
  if (text.length <= serverTextLimit) return text;
  const points = Array.from(text);
  if (points.length <= serverTextLimit) return text;
  return points.slice(0, serverTextLimit).join("") + ellipsis;
}

/**
 * Whether the text holds a run that the layout has to break inside a word. With kerning such
 * a run costs time that grows with the square of its length; without, it is linear.
 */
export function hasLongRun(text: string): boolean {
  return longRun.test(text);
}
