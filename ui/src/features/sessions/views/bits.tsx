// Small pieces the session views share.
import { useMemo, type ReactNode } from "react";
import { ChevronRight, LoaderCircle, type LucideIcon } from "lucide-react";
import { cn } from "@/look/cn";
import { jsonForDisplay } from "./tool-text";
import { useViewState } from "./view-state";

export function Spinner({ className }: { className?: string }) {
  return <LoaderCircle aria-hidden className={cn("size-3.5 shrink-0 animate-spin", className)} />;
}

/** A chevron pointing right that turns a quarter when open. */
export function Chevron({ open, className }: { open: boolean; className?: string }) {
  return <ChevronRight aria-hidden className={cn("size-3.5 shrink-0 transition-transform", open && "rotate-90", className)} />;
}

/** A one-line failure in red. */
export function FailureText({ text, className }: { text: string; className?: string }) {
  if (text === "") return null;
  return <span className={cn("text-[12px] text-red", className)}>{text}</span>;
}

export function Disclosure({ label, children, open: initiallyOpen = false }: { label: string; children: ReactNode; open?: boolean }) {
  const [open, setOpen] = useViewState(`disclosure ${label}`, initiallyOpen);
  return (
    <div className="flex flex-col gap-1.5">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-fit items-center gap-1 text-[11px] text-text-muted hover:text-text"
      >
        <Chevron open={open} className="size-3" /> {label}
      </button>
      {open && children}
    </div>
  );
}

export function JsonBlock({ value }: { value: unknown }) {
  const text = useMemo(() => jsonForDisplay(value), [value]);
  return (
    <pre className="max-h-64 overflow-auto rounded-md bg-secondary/60 px-2.5 py-2 font-mono text-[11px] leading-4 whitespace-pre-wrap [overflow-wrap:anywhere]">
      {text}
    </pre>
  );
}

export function CommandLine({ command, cwd = "" }: { command: string; cwd?: string }) {
  return (
    <div
      title={cwd || undefined}
      className="rounded-md bg-secondary px-2.5 py-1.5 font-mono text-[12px] whitespace-pre-wrap [overflow-wrap:anywhere]"
    >
      <span className="text-text-faint select-none">$ </span>
      {command}
    </div>
  );
}

export function BlockChip({
  icon: Icon,
  label,
  detail,
  title,
  onClick,
}: {
  icon: LucideIcon;
  label: string;
  detail: string;
  title?: string;
  onClick?: () => void;
}) {
  return (
    <button
      type="button"
      title={title}
      disabled={!onClick}
      onClick={onClick}
      className="flex max-w-64 min-w-0 items-center gap-1.5 rounded-md border bg-card px-2 py-1 text-[12px] text-card-foreground enabled:hover:bg-surface-raised disabled:cursor-default"
    >
      <Icon aria-hidden className="size-3.5 shrink-0 text-text-muted" />
      <span className="min-w-0 truncate">{label}</span>
      {detail !== "" && <span className="shrink-0 text-[11px] text-text-faint">{detail}</span>}
    </button>
  );
}
