import type { Theme } from "../../core/storage/stored-state";
import { classNames } from "./class-names";

export const themeOptions: ReadonlyArray<{ value: Theme; label: string }> = [
  { value: "system", label: "System" },
  { value: "dark", label: "Dunkel" },
  { value: "light", label: "Hell" },
];

export function ThemePicker({ value, onChange }: { value: Theme; onChange: (theme: Theme) => void }) {
  return (
    <div role="radiogroup" aria-label="Darstellung" className="flex gap-1 rounded-field border border-line bg-inset p-1">
      {themeOptions.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={chosen}
            onClick={() => onChange(option.value)}
            className={classNames(
              "h-8 flex-1 rounded-lg border text-small font-medium transition-colors",
              chosen ? "border-btnline bg-btn text-ink" : "border-transparent text-ink3 hover:text-ink",
            )}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
