import { bidiPairs, hasLongRun, shownServerText } from "./server-text";
import { classNames } from "./class-names";

/**
 * A text that came from the server (or holds one): in its own direction, so that a
 * right-to-left string cannot reorder the text around it (the bidi controls it leaves
 * unpaired are paired by generated content, which its text does not hold); cut when it is
 * longer than anyone reads; broken inside a word where it must, so that it never widens
 * its box; and without kerning where it is, so that no length of it can stall the layout.
 */
export function ServerText({ text }: { text: string }) {
  const shown = shownServerText(text);
  const { open, close } = bidiPairs(shown);
  return (
    <bdi
      data-open={open || undefined}
      data-close={close || undefined}
      className={classNames(
        "[overflow-wrap:anywhere]",
        hasLongRun(shown) && "[font-kerning:none]",
        open && "before:content-[attr(data-open)]",
        close && "after:content-[attr(data-close)]",
      )}
    >
      {shown}
    </bdi>
  );
}
