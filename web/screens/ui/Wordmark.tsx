export function Wordmark({ size = 23 }: { size?: number }) {
  const clock = Math.round(size * 0.91);
  return (
    <span
      role="img"
      aria-label="Horvant"
      className="inline-flex items-center font-semibold tracking-[-0.03em] text-ink leading-none"
      style={{ fontSize: `${size}px` }}
    >
      <span aria-hidden="true">h</span>
      <svg
        width={clock}
        height={clock}
        viewBox="0 0 32 32"
        fill="none"
        aria-hidden="true"
        className="mx-px shrink-0"
      >
        <circle cx="16" cy="18.5" r="10.6" stroke="currentColor" strokeWidth="3" />
        <path
          d="M16 12.6V18.5h4.6"
          stroke="var(--signal)"
          strokeWidth="2.8"
          strokeLinecap="round"
          strokeLinejoin="round"
        />
      </svg>
      <span aria-hidden="true">rvant</span>
    </span>
  );
}
