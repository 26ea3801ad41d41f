import { hasLongRun, shownServerText } from "./server-text";

/**
 * A text that came from the server (or holds one): in its own direction, so that a
 * right-to-left string cannot reorder the text around it; cut when it is longer than anyone
 * reads; broken inside a word where it must, so that it never widens its box; and without kerning where it must be broken inside a word, so that no length
 * of it can stall the layout.
 */
export function ServerText({ text }: { text: string }) {
  const shown = shownServerText(text);
  return <bdi className={hasLongRun(shown) ? "[overflow-wrap:anywhere] [font-kerning:none]" : "[overflow-wrap:anywhere]"}>{shown}</bdi>;
}
