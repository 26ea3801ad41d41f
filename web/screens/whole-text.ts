import type { MatcherFunction } from "@testing-library/react";

/**
 * For tests: matches the innermost element whose whole text is `text`, also where the text
 * stands in several elements (figures kept on one line are spans of their own).
 */
export function wholeText(text: string | RegExp): MatcherFunction {
  const matches = (value: string | null | undefined) =>
    typeof text === "string" ? value === text : value !== null && value !== undefined && text.test(value);
  return (_content, element) =>
    !!element && matches(element.textContent) && !Array.from(element.children).some((child) => matches(child.textContent));
}
