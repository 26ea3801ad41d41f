export type ClassPart = string | false | null | undefined;

/** The truthy parts in their order, joined by one blank. */
export function classNames(...parts: ClassPart[]): string {
  return parts.filter(Boolean).join(" ");
}
