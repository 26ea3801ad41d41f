import { useEffect, useRef, useState } from "react";
import { classNames } from "./class-names";
import { noticeBaseClasses, noticeToneClasses } from "./Notice";
import { ServerText } from "./ServerText";
import { useReveal } from "./use-reveal";

const copiedResetMs = 1500;

export function ErrorBox({ message }: { message: string }) {
  const [copied, setCopied] = useState(false);
  const box = useReveal<HTMLDivElement>(message);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const copy = () => {
    let pending: Promise<void>;
    try {
      pending = navigator.clipboard.writeText(message);
    } catch {
      return;
    }
    pending.then(
      () => {
        if (timer.current !== null) clearTimeout(timer.current);
        setCopied(true);
        timer.current = setTimeout(() => {
          timer.current = null;
          setCopied(false);
        }, copiedResetMs);
      },
      () => undefined,
    );
  };

  return (
    <div ref={box} role="alert" className={classNames(noticeBaseClasses, noticeToneClasses("red"), "flex items-start gap-3")}>
      <div className="min-w-0 flex-1 cursor-text select-text [overflow-wrap:anywhere]">
        <ServerText text={message} />
      </div>
      <button
        type="button"
        onClick={copy}
        className="shrink-0 text-[12px] font-medium underline-offset-2 hover:underline"
      >
        {copied ? "Kopiert" : "Kopieren"}
      </button>
    </div>
  );
}
