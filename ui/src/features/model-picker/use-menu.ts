import { useEffect, useId, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";

type Where = "first" | "last";

export interface Menu<T extends HTMLElement = HTMLDivElement> {
  open: boolean;
  setOpen(open: boolean | ((open: boolean) => boolean)): void;
  /** Opens the menu with the focus on its first or last item (the arrow keys on the trigger). */
  openAt(where: Where): void;
  /** Closes the menu and gives the focus back to the trigger, as after choosing an item. */
  close(): void;
  anchor: RefObject<T | null>;
  /** For the trigger button. */
  triggerProps: { "aria-haspopup": "menu"; "aria-expanded": boolean; "aria-controls"?: string };
  /** For the element with the role "menu". */
  menuProps: {
    id: string;
    role: "menu";
    ref: RefObject<HTMLDivElement | null>;
    onKeyDown(event: ReactKeyboardEvent<HTMLElement>): void;
  };
}

function itemsOf(menu: HTMLElement | null): HTMLElement[] {
  if (!menu) return [];
  return [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]')].filter((item) => !(item as HTMLButtonElement).disabled);
}

/** Puts the focus on the first or last item. A menu that draws only the rows near its visible part
 *  (marked `data-windowed`) is scrolled to that end first, and its end rows are there a frame later. */
function focusEnd(menu: HTMLElement | null, where: Where): void {
  const focus = () => {
    const items = itemsOf(menu);
    (where === "last" ? items[items.length - 1] : items[0])?.focus();
  };
  if (menu === null || menu.dataset.windowed === undefined) return focus();
  menu.scrollTop = where === "last" ? menu.scrollHeight : 0;
  requestAnimationFrame(() => requestAnimationFrame(focus));
}

/**
 * The open state of a small dropdown, and its keyboard: the focus moves into the menu when it
 * opens, the arrow keys, Home and End move it between the items, Escape closes the menu and puts
 * the focus back on the trigger, Tab closes it and goes on from the trigger; a press outside its
 * anchor closes it too. Items take no Tab stop of their own (give them tabIndex -1).
 */
export function useMenu<T extends HTMLElement = HTMLDivElement>(): Menu<T> {
  const [open, setOpen] = useState(false);
  const anchor = useRef<T>(null);
  const menu = useRef<HTMLDivElement>(null);
  const focusOnOpen = useRef<Where>("first");
  const id = useId();

  const trigger = () => anchor.current?.querySelector<HTMLElement>("button") ?? null;

  useEffect(() => {
    if (!open) return;
    focusEnd(menu.current, focusOnOpen.current);
    focusOnOpen.current = "first";
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target;
      if (anchor.current && target instanceof Node && anchor.current.contains(target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      setOpen(false);
      trigger()?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLElement>) => {
    const items = itemsOf(menu.current);
    const at = items.indexOf(document.activeElement as HTMLElement);
    let next: HTMLElement | undefined;
    switch (event.key) {
      case "ArrowDown":
        next = items[at < 0 ? 0 : Math.min(at + 1, items.length - 1)];
        break;
      case "ArrowUp":
        next = items[at < 0 ? items.length - 1 : Math.max(at - 1, 0)];
        break;
      case "Home":
      case "End":
        event.preventDefault();
        focusEnd(menu.current, event.key === "Home" ? "first" : "last");
        return;
      case "Tab":
        // The focus goes on from the trigger, as if the menu had never opened.
        setOpen(false);
        trigger()?.focus();
        return;
      default:
        return;
    }
    event.preventDefault();
    next?.focus();
  };

  return {
    open,
    setOpen,
    openAt(where) {
      focusOnOpen.current = where;
      setOpen(true);
    },
    close() {
      setOpen(false);
      trigger()?.focus();
    },
    anchor,
    triggerProps: { "aria-haspopup": "menu", "aria-expanded": open, ...(open ? { "aria-controls": id } : {}) },
    menuProps: { id, role: "menu", ref: menu, onKeyDown },
  };
}
