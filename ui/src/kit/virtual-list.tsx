// A long list that draws only the rows near the visible part of its scrolling box. Short lists
// are drawn whole, as plain children, so they behave exactly like the markup they replace.
import { Fragment, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";

export interface VirtualListProps<T> {
  items: readonly T[];
  itemKey: (item: T, index: number) => string | number;
  renderItem: (item: T, index: number) => ReactNode;
  /** A row's height before it is measured, in pixels. */
  estimateSize: number;
  /** Space under each row, in pixels (a flex gap cannot reach rows drawn in a window). */
  gap?: number;
  /** Rows drawn beyond each edge of the visible part, so Tab and the arrow keys reach the next row. */
  overscan?: number;
  /** Lists shorter than this are drawn whole. */
  windowFrom?: number;
  className?: string;
  role?: string;
  "aria-label"?: string;
}

export function VirtualList<T>(props: VirtualListProps<T>) {
  if (props.items.length < (props.windowFrom ?? 200)) {
    const { items, itemKey, renderItem, gap = 0, className, role } = props;
    return (
      <div className={className} role={role} aria-label={props["aria-label"]} style={gap > 0 ? { display: "flex", flexDirection: "column", gap } : undefined}>
        {items.map((item, index) => (
          <Fragment key={itemKey(item, index)}>{renderItem(item, index)}</Fragment>
        ))}
      </div>
    );
  }
  return <WindowedList {...props} />;
}

/** The nearest ancestor that scrolls vertically, else the document's scroller. */
export function scrollParentOf(element: HTMLElement): HTMLElement {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll" || overflow === "overlay") return node;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

function WindowedList<T>({ items, itemKey, renderItem, estimateSize, gap = 0, overscan = 8, className, role, ...rest }: VirtualListProps<T>) {
  const list = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [offset, setOffset] = useState(0);

  // Where the list starts inside its scrolling box; whatever lies above it can change height.
  useLayoutEffect(() => {
    const element = list.current;
    if (element === null) return;
    const parent = scrollParentOf(element);
    setScroller(parent);
    const measure = () => setOffset(element.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    // Any child of the scrolling box may hold what lies above the list (another list, a section
    // that opens), so every one of them is watched, also those added later.
    const observer = new ResizeObserver(measure);
    const observeChildren = () => {
      observer.observe(parent);
      for (const child of Array.from(parent.children)) observer.observe(child);
    };
    observeChildren();
    const changes =
      typeof MutationObserver === "undefined"
        ? null
        : new MutationObserver((records) => {
            for (const record of records) for (const node of Array.from(record.removedNodes)) if (node instanceof Element) observer.unobserve(node);
            observeChildren();
            measure();
          });
    changes?.observe(parent, { childList: true });
    return () => {
      observer.disconnect();
      changes?.disconnect();
    };
  }, []);

  // The virtualiser hands out fresh functions on every draw; this component is not memoised by design.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller,
    estimateSize: () => estimateSize + gap,
    overscan,
    scrollMargin: offset,
    getItemKey: (index) => itemKey(items[index] as T, index),
  });
  const rows = virtualizer.getVirtualItems();
  const first = rows[0]?.start ?? offset;

  return (
    <div ref={list} className={className} role={role} aria-label={rest["aria-label"]} style={{ position: "relative", height: virtualizer.getTotalSize() }}>
      <div style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${first - offset}px)` }}>
        {rows.map((row) => (
          <div key={row.key} data-index={row.index} ref={virtualizer.measureElement} style={gap > 0 ? { paddingBottom: gap } : undefined}>
            {renderItem(items[row.index] as T, row.index)}
          </div>
        ))}
      </div>
    </div>
  );
}
