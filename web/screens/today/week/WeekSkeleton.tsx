export function WeekSkeleton() {
  return (
    <div aria-hidden="true" className="flex animate-pulse flex-col gap-3">
      <div className="h-[30px] w-40 rounded-lg bg-active" />
      <div className="h-2 rounded-chip bg-active" />
      <div className="h-3 w-48 rounded bg-active" />
      <div className="grid grid-cols-7 gap-1 pt-1">
        {[0, 1, 2, 3, 4, 5, 6].map((i) => (
          <div key={i} className="h-[88px] rounded-[10px] bg-active/60" />
        ))}
      </div>
    </div>
  );
}
