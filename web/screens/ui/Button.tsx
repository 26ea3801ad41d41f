import type { ButtonHTMLAttributes, ReactNode } from "react";
import { classNames } from "./class-names";
import { Spinner } from "./Spinner";

export type ButtonVariant = "neutral" | "signal" | "go" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

export const buttonBaseClasses =
  "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-control " +
  "transition-colors select-none disabled:cursor-not-allowed disabled:opacity-50";

export const buttonVariants: Readonly<Record<ButtonVariant, string>> = {
  neutral: "border border-btnline bg-btn text-ink enabled:hover:bg-hover",
  signal: "bg-signal text-white enabled:hover:brightness-110",
  go: "bg-green text-bg enabled:hover:brightness-110",
  ghost: "border border-transparent bg-transparent text-ink3 enabled:hover:border-btnline enabled:hover:text-ink",
  danger: "border border-red/40 bg-transparent text-red enabled:hover:bg-red/10",
};

// Each size carries the weight itself: two weight utilities on one element would race in the sheet.
export const buttonSizes: Readonly<Record<ButtonSize, string>> = {
  sm: "h-8 px-3 text-small font-medium",
  md: "h-10 px-4 text-body font-medium",
  lg: "h-[46px] px-[22px] text-body font-semibold",
};

function StopIcon() {
  return <span aria-hidden="true" className="size-[9px] shrink-0 rounded-[2px] bg-white" />;
}

function PlayIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" fill="currentColor" aria-hidden="true" className="shrink-0">
      <path d="M1.5 0.8v8.4a.5.5 0 0 0 .77.42l6.6-4.2a.5.5 0 0 0 0-.84l-6.6-4.2a.5.5 0 0 0-.77.42Z" />
    </svg>
  );
}

const variantIcons: Partial<Record<ButtonVariant, () => ReactNode>> = {
  signal: StopIcon,
  go: PlayIcon,
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
  icon?: boolean;
}

export function Button({
  variant = "neutral",
  size = "md",
  className,
  loading = false,
  disabled = false,
  icon = false,
  type = "button",
  children,
  ...rest
}: ButtonProps) {
  const Icon = icon && !loading ? variantIcons[variant] : undefined;
  return (
    <button
      {...rest}
      type={type}
      disabled={disabled || loading}
      aria-busy={loading ? true : undefined}
      className={classNames(buttonBaseClasses, buttonVariants[variant], buttonSizes[size], className)}
    >
      {loading && <Spinner />}
      {Icon && <Icon />}
      {children}
    </button>
  );
}
