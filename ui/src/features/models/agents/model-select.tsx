// The select of a model by its name. A fleet can serve thousands of models: a long list draws only
// the names near the visible part of the open list, and none but the chosen one while it is closed.
import { useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/kit";
import { VirtualList } from "@/kit/virtual-list";

/** Lists at least this long are drawn in part. */
export const longListFrom = 200;

/** Home and End go to the ends of the whole list, not of the part drawn. */
function jumpToEnd(event: KeyboardEvent, content: HTMLElement | null): void {
  const key = event.key;
  if (key !== "Home" && key !== "End") return;
  event.preventDefault();
  const viewport = content?.querySelector<HTMLElement>("[data-radix-select-viewport]");
  if (!viewport) return;
  viewport.scrollTop = key === "Home" ? 0 : viewport.scrollHeight;
  // The names at that end are drawn once the list has seen the scroll, a frame later.
  const focusEnd = () => {
    const options = viewport.querySelectorAll<HTMLElement>('[role="option"]');
    (key === "Home" ? options[0] : options[options.length - 1])?.focus();
  };
  requestAnimationFrame(() => requestAnimationFrame(focusEnd));
}

export function ModelSelect({
  names,
  value,
  onValueChange,
  placeholder,
  labelledBy,
  disabled = false,
}: {
  names: readonly string[];
  value: string;
  onValueChange: (name: string) => void;
  placeholder: string;
  labelledBy: string;
  disabled?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const content = useRef<HTMLDivElement>(null);
  const long = names.length >= longListFrom;
  const present = useMemo(() => new Set(names), [names]);
  const item = (name: string) => (
    <SelectItem key={name} value={name} className="font-mono">
      {name}
    </SelectItem>
  );

  let items: ReactNode;
  if (!long) items = names.map(item);
  else if (open) items = <VirtualList items={names} itemKey={(name) => name} renderItem={item} estimateSize={32} />;
  // Closed, the select needs only the chosen name's item, to show its text.
  else items = present.has(value) ? item(value) : null;

  return (
    <Select value={value === "" ? undefined : value} onValueChange={onValueChange} disabled={disabled} open={open} onOpenChange={setOpen}>
      <SelectTrigger className="w-full font-mono" aria-labelledby={labelledBy}>
        <SelectValue placeholder={placeholder} />
      </SelectTrigger>
      <SelectContent
        ref={content}
        position={long ? "popper" : "item-aligned"}
        className={long ? "max-h-[min(20rem,var(--radix-select-content-available-height,20rem))]" : undefined}
        onKeyDown={long ? (event) => jumpToEnd(event, content.current) : undefined}
      >
        {items}
      </SelectContent>
    </Select>
  );
}
