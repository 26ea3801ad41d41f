import type { SelectHTMLAttributes } from "react";
import ChevronDown from "lucide-react/icons/chevron-down";
import { classNames } from "./class-names";
import { pairedBidiControls, shownServerText } from "./server-text";
import { keyed } from "./unique-keys";
import { optionText } from "./option-text";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "children"> {
  options: readonly SelectOption[];
}

/**
 * A choice list drawn by the page in the theme's colours: the web view's own look ignores
 * them. A name too long for the field is cut with an ellipsis; the field never grows past
 * its column, and the open list, which the web view draws as wide as its longest entry,
 * gets entries cut short.
 */
export function Select({ options, className, ...rest }: SelectProps) {
  return (
    <div className="relative min-w-0">
      <select
        {...rest}
        className={classNames("block w-full min-w-0 appearance-none truncate pr-9", className)}
      >
        {keyed(options, (o) => o.value).map(({ key, item }) => (
          <option key={key} value={item.value}>
            {pairedBidiControls(optionText(shownServerText(item.label)))}
          </option>
        ))}
      </select>
      <ChevronDown
        size={16}
        strokeWidth={1.8}
        aria-hidden="true"
        className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-ink3"
      />
    </div>
  );
}
