import { Children, type ReactNode } from "react";
import { ChevronRightIcon } from "lucide-react";
import { cn } from "@/look/cn";

/** A small upper-case heading over a rounded, bordered box whose rows are divided by lines. */
export function DeviceSection({ title, children }: { title: string; children?: ReactNode }) {
  const rows = Children.toArray(children);
  return (
    <section aria-label={title} className="flex flex-col gap-2">
      <h2 className="text-[11px] font-medium tracking-wider text-text-faint uppercase">{title}</h2>
      <div className="overflow-hidden rounded-lg border">
        {rows.map((row, index) => (
          <div key={index} className={cn(index < rows.length - 1 && "border-b")}>
            {row}
          </div>
        ))}
      </div>
    </section>
  );
}

/** A full-width row that opens something: its label, a detail cut to one line, a turning chevron. */
export function ExpandRow({
  label,
  detail,
  expanded,
  onClick,
}: {
  label: string;
  detail: string;
  expanded: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      aria-expanded={expanded}
      onClick={onClick}
      className="flex w-full items-center gap-3 px-4 py-3 text-left hover:bg-surface"
    >
      <span className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="text-[13px] font-medium">{label}</span>
        <span className="truncate text-[12px] text-text-muted">{detail}</span>
      </span>
      <ChevronRightIcon className={cn("size-4 shrink-0 text-text-faint transition-transform", expanded && "rotate-90")} />
    </button>
  );
}

/** An amber-bordered line with a text and, when given, its button. */
export function UpdateNotice({ text, children }: { text: string; children?: ReactNode }) {
  return (
    <div
      role="status"
      className="flex flex-wrap items-center gap-3 rounded-lg border px-4 py-2.5 text-[13px]"
      style={{ borderColor: "var(--amber)" }}
    >
      <span className="min-w-0 flex-1">{text}</span>
      {children}
    </div>
  );
}

export function StatusDot({ on, size = 8 }: { on: boolean; size?: number }) {
  return (
    <span
      aria-hidden
      className="inline-block shrink-0 rounded-full"
      style={{ width: size, height: size, background: on ? "var(--online)" : "var(--text-faint)" }}
    />
  );
}
