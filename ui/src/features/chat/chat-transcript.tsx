import { memo, useEffect, useLayoutEffect, useRef } from "react";
import type { ChatEntry } from "@/store/state/chat";
import { ChatMessage } from "./chat-message";
import { ToolActivityRow } from "./tool-activity-row";

const EntryList = memo(function EntryList({ entries }: { entries: ChatEntry[]; signature: string }) {
  const seen = new Set<string>();
  return (
    <>
      {entries.map((entry, index) => {
        if (entry.kind === "turn") return <ChatMessage key={`turn-${index}`} turn={entry} />;
        // Stored conversations may repeat a call's identifier; a repeat is keyed by its place instead.
        const key = entry.identifier !== "" && !seen.has(entry.identifier) ? `tool-${entry.identifier}` : `tool#${index}`;
        seen.add(entry.identifier);
        return <ToolActivityRow key={key} activity={entry} />;
      })}
    </>
  );
});

/**
 * The conversation and the reply that streams into it. The entries of a
 * running reply change in place; `signature` tells when they did, so that
 * a streamed token redraws only the last bubble however long the conversation is.
 */
export function ChatTranscript({
  entries,
  signature,
  streaming,
  version,
}: {
  entries: ChatEntry[];
  signature: string;
  streaming: string | null;
  version: number;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  // Whether the view follows the bottom when the conversation grows without a new item, as when a
  // picture arrives. Only the reader's own scrolling up lets go of it; scroll events alone cannot
  // tell, since the browser also sends them when content shrinks and grows under the view.
  const pinned = useRef(true);
  const dragging = useRef(false);
  const items = entries.length + (streaming !== null ? 1 : 0);

  const toBottom = (element: HTMLDivElement) => {
    element.scrollTop = element.scrollHeight;
    pinned.current = true;
  };

  useLayoutEffect(() => {
    if (scroller.current) toBottom(scroller.current);
  }, [items, version]);

  useEffect(() => {
    const element = scroller.current;
    const inner = content.current;
    if (!element || !inner || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (pinned.current) toBottom(element);
    });
    observer.observe(inner);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // The view follows the bottom itself; the browser's scroll anchoring would also search the
  // whole conversation for an anchor on every streamed token.
  return (
    <div
      ref={scroller}
      role="log"
      aria-label="Conversation"
      style={{ flex: 1, minHeight: 0, overflowY: "auto", overflowAnchor: "none" }}
      onWheel={(event) => {
        if (event.deltaY < 0) pinned.current = false;
      }}
      onKeyDown={(event) => {
        if (event.key === "ArrowUp" || event.key === "PageUp" || event.key === "Home") pinned.current = false;
      }}
      onPointerDown={() => {
        // A press may grab the scroll bar; until it is let go, scrolling is the reader's.
        dragging.current = true;
        window.addEventListener("pointerup", () => (dragging.current = false), { once: true });
      }}
      onScroll={(event) => {
        const element = event.currentTarget;
        const atBottom = element.scrollHeight - element.scrollTop - element.clientHeight < 24;
        if (atBottom) pinned.current = true;
        else if (dragging.current) pinned.current = false;
      }}
    >
      <div ref={content}>
        {/* One box around the settled entries, so that a streamed token lays out the reply alone. */}
        <div>
          <EntryList entries={entries} signature={signature} />
        </div>
        {streaming !== null && <ChatMessage turn={{ role: "assistant", content: streaming !== "" ? streaming : "…" }} />}
      </div>
    </div>
  );
}
