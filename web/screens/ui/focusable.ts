/** What the keyboard can reach inside a modal layer. */
export const focusableSelector = [
  "button:not([disabled])",
  "[href]",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

/** Whether the element takes part in the layout; hidden ones are skipped by Tab. */
export function laidOut(el: HTMLElement): boolean {
  return el.getClientRects().length > 0;
}
