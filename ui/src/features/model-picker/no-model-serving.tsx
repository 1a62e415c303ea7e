import { useAppStore } from "@/store";

/** The empty state of a page whose kind of model serves nowhere yet. */
export function NoModelServing({ title }: { title: string }) {
  const setScreen = useAppStore((s) => s.setScreen);
  return (
    <div
      style={{
        flex: 1,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 8,
        minHeight: 0,
      }}
    >
      <div style={{ fontSize: 14, color: "var(--text-muted)" }}>{title}</div>
      <div style={{ fontSize: 12.5, color: "var(--text-faint)", textAlign: "center", maxWidth: 420 }}>
        Start a model from the list above, or download one in Settings › Models.
      </div>
      <button type="button" className="button" style={{ marginTop: 6 }} onClick={() => setScreen("models")}>
        Open Models
      </button>
    </div>
  );
}
