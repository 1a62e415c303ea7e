import { useState } from "react";
import { AutoGrowField } from "@/kit";
import { useAppStore } from "@/store";

// 152 px at most: six lines of 21 px and the field's padding and border.
const composerLines = 6;

const buttonStyle = { borderRadius: 10, padding: "13px 18px", fontSize: 13, fontWeight: 500, flexShrink: 0 } as const;

/** The message field, with Send, or Stop while a reply runs. */
export function ChatComposer() {
  const busy = useAppStore((s) => s.chatSession !== null);
  const hasModel = useAppStore((s) => s.selectedCapability !== null);
  const send = useAppStore((s) => s.send);
  const cancelChat = useAppStore((s) => s.cancelChat);
  const [draft, setDraft] = useState("");
  const canSend = draft.trim() !== "" && !busy && hasModel;

  const submit = () => {
    if (!canSend) return;
    // A refused send (the device cannot be reached) keeps the message to try again.
    void send(draft.trim(), () => setDraft(""));
  };

  return (
    <div style={{ display: "flex", alignItems: "flex-end", gap: 10, paddingBottom: 20 }}>
      <AutoGrowField value={draft} onChange={setDraft} placeholder="Message…" maxLines={composerLines} onSubmit={submit} />
      {busy ? (
        <button
          type="button"
          onClick={cancelChat}
          style={{ ...buttonStyle, background: "var(--surface-raised)", border: "1px solid var(--border)" }}
        >
          Stop
        </button>
      ) : (
        <button
          type="button"
          disabled={!canSend}
          onClick={submit}
          style={{
            ...buttonStyle,
            background: canSend ? "var(--text)" : "var(--surface-raised)",
            color: canSend ? "var(--background)" : "var(--text-faint)",
            cursor: canSend ? "pointer" : "default",
          }}
        >
          Send
        </button>
      )}
    </div>
  );
}
