import { Fragment } from "react";

/**
 * What must not break across lines: "z. B.", a time range (08:00–12:00, 08:00–läuft), a
 * date range (5.1.–11.1.), a duration with its unit (+0:30 h) and a time with "Uhr".
 */
const together = /z\. B\.|\d{1,2}:\d\d\u2013(?:\d{1,2}:\d\d|läuft|\u2026)|\d{1,2}\.\d{1,2}\.\u2013\d{1,2}\.\d{1,2}\.|[+-]?\d+:\d\d (?:h|Uhr)\b/gu;

/** The text as it is, its figures kept on one line by the layout (the characters stay as they are). */
export function KeepTogether({ text }: { text: string }) {
  const parts: { text: string; whole: boolean }[] = [];
  let at = 0;
  for (const match of text.matchAll(together)) {
    if (match.index > at) parts.push({ text: text.slice(at, match.index), whole: false });
    parts.push({ text: match[0], whole: true });
    at = match.index + match[0].length;
  }
  if (at < text.length) parts.push({ text: text.slice(at), whole: false });
  return (
    <>
      {parts.map((part, i) =>
        part.whole ? (
          <span key={i} className="whitespace-nowrap">
            {part.text}
          </span>
        ) : (
          <Fragment key={i}>{part.text}</Fragment>
        ),
      )}
    </>
  );
}
