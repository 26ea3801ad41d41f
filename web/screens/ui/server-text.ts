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

const embeddings = new Set(["\u202a", "\u202b", "\u202d", "\u202e"]);
const isolates = new Set(["\u2066", "\u2067", "\u2068"]);
const popEmbedding = "\u202c";
const popIsolate = "\u2069";
const anyControl = /[\u202a-\u202e\u2066-\u2069]/u;

/**
 * The bidi controls that pair the text's own: openers for the closers it has without one,
 * and closers for what it leaves open. The page isolates a server's text with an element;
 * an isolate the text leaves open would take the text after that element into it, and a
 * stray closer would end the element's own isolate early.
 */
export function bidiPairs(text: string): { open: string; close: string } {
  if (!anyControl.test(text)) return { open: "", close: "" };
  const open: string[] = [];
  let before = "";
  for (const ch of text) {
    if (embeddings.has(ch) || isolates.has(ch)) {
      open.push(ch);
    } else if (ch === popEmbedding) {
      // A PDF closes the last embedding, never one outside the innermost isolate.
      if (open.length > 0 && embeddings.has(open[open.length - 1])) open.pop();
      else if (!open.some((c) => isolates.has(c))) before += "\u202a";
    } else if (ch === popIsolate) {
      const at = open.findLastIndex((c) => isolates.has(c));
      // A PDI also ends the embeddings opened inside its isolate.
      if (at >= 0) open.length = at;
      else {
        before += "\u2066";
        open.length = 0;
      }
    }
  }
  let after = "";
  for (let i = open.length - 1; i >= 0; i--) after += isolates.has(open[i]) ? popIsolate : popEmbedding;
  return { open: before, close: after };
}

/** The text with its bidi controls paired (for places that show plain text only, such as an option). */
export function pairedBidiControls(text: string): string {
  const { open, close } = bidiPairs(text);
  return open + text + close;
}
