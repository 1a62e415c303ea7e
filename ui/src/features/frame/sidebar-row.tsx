import { useRef, useState, type ReactNode } from "react";
import { EllipsisIcon, type LucideIcon } from "lucide-react";
import { composingKey } from "@/kit/auto-grow-field";
import { DropdownMenu, DropdownMenuContent, DropdownMenuTrigger } from "@/kit/dropdown-menu";
import { cn } from "@/look/cn";

export type RowTone = "online" | "amber" | "faint";

/** A row's height in the sidebar's lists, in CSS pixels: two lines and their padding. */
export const sidebarRowHeight = 43;

const toneText: Record<RowTone, string> = { online: "text-online", amber: "text-amber", faint: "text-text-faint" };
const toneDot: Record<RowTone, string> = { online: "bg-online", amber: "bg-amber", faint: "bg-text-faint" };

/** Runs a menu item's action once the menu has closed, so a dialog it opens keeps the focus. */
export function afterMenuCloses(action: () => void): () => void {
  return () => {
    setTimeout(action, 0);
  };
}

export function SidebarEntry({
  label,
  icon: Icon,
  selected,
  onClick,
  className,
}: {
  label: string;
  icon: LucideIcon;
  selected: boolean;
  onClick: () => void;
  className?: string;
}) {
  return (
    <button
      type="button"
      className={cn(
        "row-button min-w-0 flex-1 gap-2 px-2 py-1.5 text-[13px] text-text-muted hover:bg-sidebar-accent hover:text-text",
        selected && "bg-sidebar-accent font-medium text-text",
        className,
      )}
      aria-current={selected ? "page" : undefined}
      onClick={onClick}
    >
      <Icon className="size-4 shrink-0" strokeWidth={1.75} />
      <span className="truncate">{label}</span>
    </button>
  );
}

export function SidebarRow({
  active,
  title,
  detail,
  detailTone,
  dot,
  onOpen,
  menu,
  indented = false,
}: {
  active: boolean;
  title: string;
  detail: string;
  detailTone: RowTone;
  dot?: RowTone;
  onOpen: () => void;
  menu: ReactNode;
  indented?: boolean;
}) {
  const [menuOpen, setMenuOpen] = useState(false);
  const shown = active || menuOpen;
  return (
    <div
      className={cn("group flex items-center rounded-md hover:bg-sidebar-accent", shown && "bg-sidebar-accent", indented && "ml-4")}
      data-active={active || undefined}
    >
      <button
        type="button"
        title={title}
        className="row-button min-w-0 flex-1 gap-2 py-1 pl-2"
        aria-current={active ? "page" : undefined}
        onClick={onOpen}
      >
        {dot && <span className={cn("size-1.5 shrink-0 rounded-full", toneDot[dot])} />}
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-[13px] text-text">{title}</span>
          <span className={cn("truncate text-[11px]", toneText[detailTone])}>{detail}</span>
        </span>
      </button>
      <DropdownMenu open={menuOpen} onOpenChange={setMenuOpen}>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            aria-label="More"
            title="More"
            className={cn(
              "flex size-6 shrink-0 items-center justify-center rounded-md text-text-muted opacity-0 hover:text-text focus-visible:opacity-100 group-hover:opacity-100",
              shown && "opacity-100",
            )}
          >
            <EllipsisIcon className="size-4" />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" onCloseAutoFocus={(event) => event.preventDefault()}>
          {menu}
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

/** A name field in place of a row. It finishes exactly once: Enter gives the trimmed text,
 *  Escape gives null, and leaving it gives null when nothing changed. */
export function InlineRename({
  initial,
  placeholder,
  onDone,
}: {
  initial: string;
  placeholder: string;
  onDone: (text: string | null) => void;
}) {
  const [text, setText] = useState(initial);
  const finished = useRef(false);
  const finish = (value: string | null) => {
    if (finished.current) return;
    finished.current = true;
    onDone(value);
  };
  return (
    <input
      // The field replaces the row the user just chose to rename; taking the focus is expected.
      autoFocus
      aria-label="Name"
      maxLength={60}
      value={text}
      placeholder={placeholder}
      className="w-full rounded-md border bg-background px-2 py-1 text-[13px] outline-none"
      onChange={(event) => setText(event.target.value)}
      onFocus={(event) => event.target.select()}
      onKeyDown={(event) => {
        if (composingKey(event)) return;
        if (event.key === "Enter") finish(text.trim());
        else if (event.key === "Escape") finish(null);
      }}
      onBlur={() => finish(text.trim() === initial.trim() ? null : text.trim())}
    />
  );
}
