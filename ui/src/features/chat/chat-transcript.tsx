import { memo, useEffect, useLayoutEffect, useRef } from "react";
import type { ChatEntry, ChatRun } from "@/store/state/chat";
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
 *
 * The view follows the end of the conversation while the reader is there: scrolling up lets go of
 * it, coming back down to the end takes it up again. Opening a conversation and sending a message
 * go to the end.
 */
export function ChatTranscript({
  entries,
  signature,
  streaming,
  version,
  conversation,
  run,
}: {
  entries: ChatEntry[];
  signature: string;
  streaming: string | null;
  /** Raised by every event of the reply shown here, and by nothing else. */
  version: number;
  conversation: string | null;
  /** The running reply shown here, if any. */
  run: ChatRun | null;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const pinned = useRef(true);
  const lastTop = useRef(0);
  const shown = useRef({ conversation, run });
  const items = entries.length + (streaming !== null ? 1 : 0);

  const toBottom = (element: HTMLDivElement) => {
    element.scrollTop = element.scrollHeight;
    lastTop.current = element.scrollTop;
  };

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const before = shown.current;
    shown.current = { conversation, run };
    // A new conversation that its first reply has just named is still the one shown.
    const named = before.conversation === null && run !== null && run === before.run;
    if ((before.conversation !== conversation && !named) || (run !== null && run !== before.run)) pinned.current = true;
    if (pinned.current) toBottom(element);
  }, [items, version, conversation, run]);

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
      tabIndex={0}
      className="outline-none focus-visible:[outline:2px_solid_var(--blue)] focus-visible:[outline-offset:-2px]"
      style={{ flex: 1, minHeight: 0, overflowY: "auto", overflowAnchor: "none" }}
      onWheel={(event) => {
        if (event.deltaY < 0) pinned.current = false;
      }}
      onKeyDown={(event) => {
        if (event.key === "ArrowUp" || event.key === "PageUp" || event.key === "Home") pinned.current = false;
        if (event.key === "End") {
          // The end of a reply that still grows: follow it from here on.
          event.preventDefault();
          pinned.current = true;
          toBottom(event.currentTarget);
        }
      }}
      onScroll={(event) => {
        // Growing content never moves the view (anchoring is off) and shrinking content only
        // moves it to the end, so a move up is the reader's own.
        const element = event.currentTarget;
        const top = element.scrollTop;
        const below = element.scrollHeight - top - element.clientHeight;
        if (below < 2 || (top > lastTop.current && below < 48)) pinned.current = true;
        else if (top < lastTop.current) pinned.current = false;
        lastTop.current = top;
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
