import type { ReactNode } from "react";
import { KeepTogether } from "../../../ui/KeepTogether";

const fieldLook =
  "w-full rounded-field border border-line bg-inset px-3 text-body text-ink outline-none " +
  "focus:border-btnline focus-visible:outline-none disabled:opacity-60";

/** One look for every input of the editor. */
export const fieldClasses = `h-11 ${fieldLook}`;

/** The same look for text areas, which grow to their rows. */
export const textAreaClasses = `${fieldLook} resize-none py-2.5`;

export interface FieldProps {
  id: string;
  label: string;
  hint?: string;
  error?: string;
  children: ReactNode;
}

/** The field around a control, label and message included: what comes into view with it. */
export function fieldAround(control: Element): Element {
  return control.closest("[data-field]") ?? control;
}

export function Field({ id, label, hint, error, children }: FieldProps) {
  return (
    <div data-field className="flex min-w-0 flex-col gap-1">
      <label htmlFor={id} className="text-small text-ink3">
        {label}
      </label>
      {children}
      {error ? (
        <div id={`${id}-message`} role="alert" className="text-[12px] text-red">
          <KeepTogether text={error} />
        </div>
      ) : hint ? (
        <div id={`${id}-message`} className="text-[12px] text-ink3">
          <KeepTogether text={hint} />
        </div>
      ) : null}
    </div>
  );
}
