import { memo } from "react";
import { MarkdownView } from "@/features/markdown";
import type { ChatTurn } from "@/store/state/chat";

function Bubble({ role, content }: { role: string; content: string }) {
  const user = role === "user";
  return (
    <div style={{ display: "flex", justifyContent: user ? "flex-end" : "flex-start", padding: "6px 0" }}>
      <div
        data-role={user ? "user" : "assistant"}
        style={{
          maxWidth: 560,
          minWidth: 0,
          borderRadius: 12,
          border: "1px solid var(--border)",
          padding: "10px 14px",
          background: user ? "var(--surface-raised)" : "var(--surface)",
        }}
      >
        {user ? (
          <div style={{ fontSize: 14, lineHeight: "21px", whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}>{content}</div>
        ) : (
          <MarkdownView markdown={content} />
        )}
      </div>
    </div>
  );
}

// A turn never changes once written, so its bubble renders again only for new text.
const MemoBubble = memo(Bubble);

/** One turn of the conversation: the user's text on the right, every other role as the model's reply on the left. */
export function ChatMessage({ turn }: { turn: Pick<ChatTurn, "role" | "content"> }) {
  return <MemoBubble role={turn.role} content={turn.content} />;
}
