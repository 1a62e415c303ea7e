import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import {
  clampSidebarWidth,
  defaultSidebarWidth,
  maxSidebarWidth,
  minSidebarWidth,
  sidebarWidthStep,
} from "./sidebar-storage";

/** The drag handle on the sidebar's right edge. `onResize(width, commit)` follows every move live;
 *  `commit` is true once the width is settled and should be kept. */
export function SidebarResizeHandle({
  width,
  onResize,
}: {
  width: number;
  onResize: (width: number, commit: boolean) => void;
}) {
  const drag = useRef<{ startX: number; startWidth: number; last: number } | null>(null);

  const pointerDown = (event: PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const handle = event.currentTarget;
    const pointer = event.pointerId;
    drag.current = { startX: event.clientX, startWidth: width, last: width };
    try {
      handle.setPointerCapture(pointer);
    } catch {
      // A pointer the engine no longer knows cannot be captured; the window listeners still follow it.
    }
    const move = (moveEvent: globalThis.PointerEvent) => {
      const state = drag.current;
      if (!state) return;
      state.last = clampSidebarWidth(state.startWidth + (moveEvent.clientX - state.startX));
      onResize(state.last, false);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      const state = drag.current;
      drag.current = null;
      if (state) onResize(state.last, true);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };

  const keyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "ArrowLeft") onResize(Math.max(minSidebarWidth, width - sidebarWidthStep), true);
    else if (event.key === "ArrowRight") onResize(Math.min(maxSidebarWidth, width + sidebarWidthStep), true);
    else return;
    event.preventDefault();
  };

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize the sidebar"
      aria-valuenow={width}
      aria-valuemin={minSidebarWidth}
      aria-valuemax={maxSidebarWidth}
      tabIndex={0}
      className="absolute inset-y-0 -right-[3px] z-10 w-1.5 cursor-col-resize outline-none hover:bg-border focus-visible:bg-border"
      onPointerDown={pointerDown}
      onDoubleClick={() => onResize(defaultSidebarWidth, true)}
      onKeyDown={keyDown}
    />
  );
}
