import type { ChatTool } from "@/store/state/chat";
import { ArtifactViews } from "./artifact-views";

/** One tool the model called: running or done, its error note and what it made. */
export function ToolActivityRow({ activity }: { activity: ChatTool }) {
  const { finished, isError, name, note, artifacts } = activity;
  const dot = finished ? (isError ? "#F87171" : "#4ADE80") : "var(--text)";
  return (
    <div style={{ padding: "6px 0" }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <span
          className={finished ? undefined : "tool-dot-pulse"}
          style={{ width: 7, height: 7, borderRadius: "50%", background: dot, flexShrink: 0 }}
        />
        <span style={{ fontSize: 12, color: "var(--text-muted)" }}>{finished ? `used ${name}` : `using ${name}…`}</span>
      </div>
      {isError && note.trim() !== "" && (
        <div style={{ fontSize: 12, color: "var(--text-faint)", marginLeft: 15, overflowWrap: "anywhere" }}>{note}</div>
      )}
      {artifacts.length > 0 && (
        <div style={{ display: "flex", flexDirection: "column", gap: 8, maxWidth: 560, marginTop: 6, marginLeft: 15 }}>
          <ArtifactViews artifacts={artifacts} />
        </div>
      )}
    </div>
  );
}
