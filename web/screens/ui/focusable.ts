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

/**
 * Whether a key event is Tab, with or without Shift. WebKitGTK names Shift+Tab
 * "Unidentified" (the keyboard sends ISO_Left_Tab), so the key's code decides too.
 */
export function isTabKey(event: KeyboardEvent): boolean {
  return event.key === "Tab" || event.code === "Tab";
}

/**
 * Makes everything on the page but `layer` inert: neither keys nor the pointer reach what a
 * modal layer covers. Returns the undo, which leaves alone what was inert before.
 */
export function inertBesides(layer: Element): () => void {
  const others = Array.from(document.body.children).filter((el) => el !== layer && !el.hasAttribute("inert"));
  for (const el of others) el.setAttribute("inert", "");
  return () => {
    for (const el of others) el.removeAttribute("inert");
  };
}

/**
 * Moves the focus as the keyboard does, with the focus ring. A script's focus() is drawn
 * only where the engine guesses keyboard use, and WebKitGTK does not guess so when the
 * code takes over a Tab.
 */
export function focusByKey(el: HTMLElement): void {
  const options: FocusOptions & { focusVisible?: boolean } = { focusVisible: true };
  el.focus(options);
}
