import { Fragment } from "react";
import { ServerText } from "./ServerText";

/**
 * Texts joined by a separator, each in its own direction: a server's string with a
 * right-to-left override cannot turn the texts beside it around.
 */
export function IsolatedParts({ parts, separator = " \u00b7 " }: { parts: readonly string[]; separator?: string }) {
  return (
    <>
      {parts.map((part, i) => (
        <Fragment key={i}>
          {i > 0 && separator}
          <ServerText text={part} />
        </Fragment>
      ))}
    </>
  );
}
