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
  // Whether the reader is at the bottom; a picture that arrives later keeps them there.
  const pinned = useRef(true);
  const items = entries.length + (streaming !== null ? 1 : 0);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    element.scrollTop = element.scrollHeight;
    pinned.current = true;
  }, [items, version]);

  useEffect(() => {
    const element = scroller.current;
    const inner = content.current;
    if (!element || !inner || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (pinned.current) element.scrollTop = element.scrollHeight;
    });
    observer.observe(inner);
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
      onScroll={(event) => {
        const element = event.currentTarget;
        pinned.current = element.scrollHeight - element.scrollTop - element.clientHeight < 24;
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
