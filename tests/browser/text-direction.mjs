// Where the page shows a text, and in which direction: whether a string is isolated from the
// text around it, and whether a word reads left to right.

/** Left edges of the characters of `word` inside `scope`, in reading order; null while it is not shown. */
export function lefts(page, scope, word) {
  return page.evaluate(
    ([scope, word]) => {
      for (const root of document.querySelectorAll(scope)) {
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.data.indexOf(word);
          if (at < 0) continue;
          return [...word].map((_, i) => {
            const range = document.createRange();
            range.setStart(node, at + i);
            range.setEnd(node, at + i + 1);
            return range.getBoundingClientRect().left;
          });
        }
      }
      return null;
    },
    [scope, word],
  );
}

/**
 * Whether `text` is alone in its direction: the nearest element around it that isolates
 * holds that text and nothing else; null while it is not shown.
 */
export function isolated(page, text) {
  return page.evaluate((text) => {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.data.includes(text) && node.parentElement?.textContent !== text) continue;
      for (let el = node.parentElement; el && el !== document.body; el = el.parentElement) {
        if (["isolate", "isolate-override", "plaintext"].includes(getComputedStyle(el).unicodeBidi)) {
          return el.textContent === text;
        }
      }
      return false;
    }
    return null;
  }, text);
}
