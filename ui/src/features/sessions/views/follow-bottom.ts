import { useEffect, useLayoutEffect, useRef, type UIEvent } from "react";

/** How near the bottom (px) the reader must be for the conversation to keep following it. */
const stickDistance = 80;

/** A conversation column that follows its bottom while the reader is there: after each new
 *  transcript, and whenever its content grows without one (a picture that loads, a card that
 *  opens). Scrolling up lets go; scrolling back down takes it up again. */
export function useFollowBottom(transcript: unknown) {
  const column = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const sticks = useRef(true);

  useLayoutEffect(() => {
    const element = column.current;
    if (element && sticks.current) element.scrollTop = element.scrollHeight;
  }, [transcript]);

  useEffect(() => {
    const element = column.current;
    const inner = content.current;
    if (!element || !inner || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (sticks.current) element.scrollTop = element.scrollHeight;
    });
    observer.observe(inner);
    return () => observer.disconnect();
  }, []);

  const onScroll = (event: UIEvent<HTMLElement>) => {
    const element = event.currentTarget;
    sticks.current = element.scrollHeight - element.scrollTop - element.clientHeight <= stickDistance;
  };
  return { column, content, onScroll };
}
