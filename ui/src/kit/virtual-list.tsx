// A long list that draws only the rows near the visible part of its scrolling box. Short lists
// are drawn whole, as plain children, so they behave exactly like the markup they replace.
import { Fragment, useCallback, useRef, useState, type ReactNode } from "react";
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

/** The scrolling box of the element given to `ref`, and where the element starts inside it;
 *  whatever lies above it can change height. `from` picks the element whose ancestors are searched. */
function useScrollFrame(from: (element: HTMLElement) => HTMLElement = (element) => element) {
  const [frame, setFrame] = useState<{ scroller: HTMLElement | null; offset: number }>({ scroller: null, offset: 0 });
  const pick = useRef(from);
  const ref = useCallback((element: HTMLElement | null) => {
    if (element === null) return;
    const parent = scrollParentOf(pick.current(element));
    const measure = () => {
      const offset = element.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop;
      setFrame((now) => (now.scroller === parent && now.offset === offset ? now : { scroller: parent, offset }));
    };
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
  return { ...frame, ref };
}

/** The virtualiser's options that must keep their identity between draws: it measures every row
 *  afresh (a pass over the whole list) whenever its key function changes. A list with new items
 *  gets new keys; the caller's key function is taken to depend on the items alone. */
function useStableOptions<T>(items: readonly T[], itemKey: (item: T, index: number) => string | number, size: number) {
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const getItemKey = useCallback((index: number) => itemKey(items[index] as T, index), [items]);
  const estimateSize = useCallback(() => size, [size]);
  return { getItemKey, estimateSize };
}

function WindowedList<T>({ items, itemKey, renderItem, estimateSize, gap = 0, overscan = 8, className, role, ...rest }: VirtualListProps<T>) {
  const { scroller, offset, ref: list } = useScrollFrame();

  // The virtualiser hands out fresh functions on every draw; this component is not memoised by design.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller,
    ...useStableOptions(items, itemKey, estimateSize + gap),
    overscan,
    scrollMargin: offset,
    // A row's size comes from the resize observer, after the browser's own layout: reading it when
    // the row is drawn would force a layout of the whole page for each new row.
    measureElement: (element, entry, instance) => {
      const box = entry?.borderBoxSize?.[0];
      if (box !== undefined) return Math.round(box.blockSize);
      const index = instance.indexFromElement(element);
      return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? instance.options.estimateSize(index);
    },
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

/** What a windowed table row needs on its `<tr>`: spread it there, so the row is measured. */
export interface VirtualRowProps {
  ref?: (element: HTMLTableRowElement | null) => void;
  "data-index"?: number;
  "aria-rowindex"?: number;
}

export interface VirtualTableRowsProps<T> {
  items: readonly T[];
  itemKey: (item: T, index: number) => string | number;
  renderRow: (item: T, index: number, row: VirtualRowProps) => ReactNode;
  /** A row's height before it is measured, in pixels. */
  estimateSize: number;
  /** The table's columns, which the spacer rows span. */
  columns: number;
  /** Rows above the first item (a header row), for the rows' `aria-rowindex`. */
  rowsBefore?: number;
  overscan?: number;
  windowFrom?: number;
}

/** The rows of a table body that draws only the rows near the visible part of its scrolling box;
 *  rows above and below are stood for by one empty row each. Short lists are drawn whole. */
export function VirtualTableRows<T>(props: VirtualTableRowsProps<T>) {
  if (props.items.length < (props.windowFrom ?? 200)) {
    const { items, itemKey, renderRow } = props;
    return items.map((item, index) => <Fragment key={itemKey(item, index)}>{renderRow(item, index, {})}</Fragment>);
  }
  return <WindowedRows {...props} />;
}

// A table's own box (the kit's table container) scrolls sideways only; the rows scroll with the box around it.
function tableBox(element: HTMLElement): HTMLElement {
  const table = element.closest("table");
  if (table === null) return element;
  const container = table.parentElement;
  return container !== null && container.dataset.slot === "table-container" ? container : table;
}

function WindowedRows<T>({ items, itemKey, renderRow, estimateSize, columns, rowsBefore = 0, overscan = 8 }: VirtualTableRowsProps<T>) {
  const { scroller, offset, ref: top } = useScrollFrame(tableBox);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller,
    ...useStableOptions(items, itemKey, estimateSize),
    overscan,
    scrollMargin: offset,
  });
  const rows = virtualizer.getVirtualItems();
  const above = rows.length > 0 ? rows[0]!.start - offset : 0;
  const below = rows.length > 0 ? virtualizer.getTotalSize() - (rows[rows.length - 1]!.end - offset) : virtualizer.getTotalSize();
  const spacer = (height: number, ref?: (element: HTMLTableRowElement | null) => void) => (
    <tr ref={ref} aria-hidden="true" style={{ height }}>
      <td colSpan={columns} style={{ padding: 0, border: 0 }} />
    </tr>
  );
  return (
    <>
      {spacer(above, top)}
      {rows.map((row) => (
        <Fragment key={row.key}>
          {renderRow(items[row.index] as T, row.index, {
            ref: virtualizer.measureElement,
            "data-index": row.index,
            "aria-rowindex": rowsBefore + row.index + 1,
          })}
        </Fragment>
      ))}
      {spacer(below)}
    </>
  );
}
