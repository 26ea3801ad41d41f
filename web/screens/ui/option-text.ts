/**
 * How wide an entry of a choice list may be, in columns of an average letter (a wide East
 * Asian letter takes two). The web view draws the open list itself, as wide as its longest
 * entry, up to the whole screen; the page can only give it shorter entries.
 */
export const optionColumns = 40;

const ellipsis = "\u2026";
const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });
// Wide letters (East Asian wide and full-width forms, pictographs) take two columns.
const wide =
  /[\u1100-\u115f\u2e80-\u303e\u3041-\u33ff\u3400-\u4dbf\u4e00-\u9fff\ua000-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6\u{1f300}-\u{1faff}\u{20000}-\u{3fffd}]/u;
// Bidi and other format controls take none.
const invisible = /^\p{Cf}+$/u;

function columns(cluster: string): number {
  if (invisible.test(cluster)) return 0;
  return wide.test(cluster) ? 2 : 1;
}

/**
 * The entry's text as a choice list shows it: whole when it fits `optionColumns`, else its
 * start and an ellipsis, never cutting a letter from its marks.
 */
export function optionText(text: string): string {
  // Every cluster takes at least one UTF-16 unit and at most two columns.
  if (text.length * 2 <= optionColumns) return text;
  let used = 0;
  // Where the text is cut when it does not fit: the ellipsis takes the last column.
  let cut = 0;
  for (const { segment, index } of graphemes.segment(text)) {
    used += columns(segment);
    if (used > optionColumns) return text.slice(0, cut) + ellipsis;
    if (used <= optionColumns - 1) cut = index + segment.length;
  }
  return text;
}
