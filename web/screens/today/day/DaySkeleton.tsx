export function DaySkeleton() {
  return (
    <div aria-hidden="true" className="card flex animate-pulse flex-col gap-4 px-4 py-4">
      {[0, 1].map((i) => (
        <div key={i} className="flex flex-col gap-2">
          <div className="h-4 w-32 rounded bg-active" />
          <div className="h-3 w-48 rounded bg-active/70" />
        </div>
      ))}
    </div>
  );
}
