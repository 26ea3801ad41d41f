import type { ReactNode } from "react";
import { useReveal } from "./use-reveal";
import { classNames } from "./class-names";

export type NoticeTone = "amber" | "red" | "green";

const toneClasses: Readonly<Record<NoticeTone, string>> = {
  amber: "border-amberline bg-amberbg text-amber",
  red: "border-red/30 bg-red/10 text-red",
  green: "border-greenline bg-greenbg text-green",
};

const toneRoles: Readonly<Record<NoticeTone, "alert" | "status" | undefined>> = {
  amber: undefined,
  red: "alert",
  green: "status",
};

// A server's text may run unbroken for pages: it wraps inside the box.
export const noticeBaseClasses = "rounded-control border px-3.5 py-2.5 text-small leading-snug [overflow-wrap:anywhere]";

export function noticeToneClasses(tone: NoticeTone): string {
  return toneClasses[tone];
}

export function Notice({ tone = "amber", children }: { tone?: NoticeTone; children: ReactNode }) {
  // A red notice is a failure: it comes into view when it appears.
  const box = useReveal<HTMLDivElement>(tone === "red" ? tone : null);
  return (
    <div ref={box} role={toneRoles[tone]} className={classNames(noticeBaseClasses, toneClasses[tone])}>
      {children}
    </div>
  );
}
