import { useEffect, useRef, useState, type RefObject } from "react";

export interface Menu<T extends HTMLElement = HTMLDivElement> {
  open: boolean;
  setOpen(open: boolean | ((open: boolean) => boolean)): void;
  anchor: RefObject<T | null>;
}

/** The open state of a small dropdown: a press outside its anchor or Escape closes it. */
export function useMenu<T extends HTMLElement = HTMLDivElement>(): Menu<T> {
  const [open, setOpen] = useState(false);
  const anchor = useRef<T>(null);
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
      anchor.current?.querySelector("button")?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);
  return { open, setOpen, anchor };
}
