import { ServerText } from "../ui/ServerText";
import { failureParts } from "./settings-texts";

/**
 * A failure under a setting: its words wrap, the file it names stays on one line of its own
 * (scrolled sideways where it is wider than the screen), so the path reads as one.
 */
export function FailureText({ text }: { text: string }) {
  const { words, path } = failureParts(text);
  return (
    <p role="alert" className="mt-2 text-small text-red [overflow-wrap:anywhere]">
      <ServerText text={words} />
      {path !== null && (
        <bdi dir="ltr" className="block overflow-x-auto whitespace-nowrap [overflow-wrap:normal]">
          {path}
        </bdi>
      )}
    </p>
  );
}
