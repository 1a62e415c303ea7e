import { LayoutPanelTopIcon } from "lucide-react";

/** Stands in for a view that later work fills, so the frame around it stays usable. */
export function NotBuiltYet({ name }: { name: string }) {
  return (
    <div
      className="no-select flex min-h-0 flex-1 flex-col items-center justify-center gap-3 text-center"
      data-testid="not-built"
      data-view={name}
    >
      <div className="flex size-12 items-center justify-center rounded-xl border bg-surface text-text-faint">
        <LayoutPanelTopIcon className="size-5" />
      </div>
      <div className="text-[15px] font-medium">{name}</div>
      <div className="max-w-72 text-[13px] text-text-muted">This part of Quillmar is not built yet.</div>
    </div>
  );
}
