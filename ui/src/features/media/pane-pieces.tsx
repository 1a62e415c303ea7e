import type { CSSProperties, ReactNode } from "react";
import { byteSize } from "@/look/display";
import { useMenu } from "@/features/model-picker";

export function PaneColumn({ children }: { children: ReactNode }) {
  return (
    <div style={{ display: "flex", flexDirection: "column", flex: 1, minWidth: 0, minHeight: 0, padding: "0 28px" }}>
      {children}
    </div>
  );
}

export function ResultList({ children }: { children: ReactNode }) {
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 16, flex: 1, minHeight: 0, overflowY: "auto", paddingBottom: 12 }}>
      {children}
    </div>
  );
}

export function ResultCard({ children, label }: { children: ReactNode; label?: string }) {
  return (
    <article
      aria-label={label}
      style={{
        borderRadius: 12,
        background: "var(--surface)",
        border: "1px solid var(--border)",
        padding: 16,
        flexShrink: 0,
      }}
    >
      {children}
    </article>
  );
}

export function PaneHint({ line, subline }: { line: string; subline: string }) {
  return (
    <div
      style={{
        flex: 1,
        minHeight: 0,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 6,
        textAlign: "center",
      }}
    >
      <div style={{ fontSize: 15, color: "var(--text-muted)" }}>{line}</div>
      <div style={{ fontSize: 13, color: "var(--text-faint)" }}>{subline}</div>
    </div>
  );
}

export function PaneStatusLines({ status, error }: { status: string | null; error: string | null }) {
  return (
    <>
      {status !== null && <div style={{ fontSize: 12, color: "var(--text-muted)", margin: "4px 0" }}>{status}</div>}
      {error !== null && (
        <div role="alert" style={{ fontSize: 12, color: "var(--red)", margin: "4px 0" }}>
          {error}
        </div>
      )}
    </>
  );
}

export function SendButton({ label, busy, canSend, onClick }: { label: string; busy: boolean; canSend: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      disabled={!canSend}
      onClick={onClick}
      className="no-select"
      style={{
        borderRadius: 10,
        padding: "13px 18px",
        fontSize: 13,
        fontWeight: 500,
        flexShrink: 0,
        background: canSend ? "var(--text)" : "var(--surface-raised)",
        color: canSend ? "var(--background)" : "var(--text-faint)",
        cursor: canSend ? "pointer" : "default",
      }}
    >
      {busy ? "…" : label}
    </button>
  );
}

const qualities = [
  { value: "fast", label: "Fast" },
  { value: "balanced", label: "Balanced" },
  { value: "best", label: "Best" },
] as const;

export function qualityHint(quality: string): string {
  if (quality === "fast") return "a rough draft in the least time";
  if (quality === "best") return "the model takes its time";
  return "the model's sweet spot";
}

export function QualityPicker({ quality, enabled, onPick }: { quality: string; enabled: boolean; onPick: (quality: string) => void }) {
  return (
    <div className="no-select" role="group" aria-label="quality" style={{ display: "flex", alignItems: "center", marginBottom: 6 }}>
      <span style={{ fontSize: 11, color: "var(--text-faint)", marginRight: 8 }}>quality</span>
      <span style={{ display: "inline-flex", gap: 4 }}>
        {qualities.map(({ value, label }) => {
          const current = value === quality;
          return (
            <button
              key={value}
              type="button"
              aria-pressed={current}
              disabled={!enabled}
              onClick={() => onPick(value)}
              style={{
                fontSize: 11,
                borderRadius: 6,
                padding: "4px 10px",
                color: current ? "var(--text)" : "var(--text-muted)",
                fontWeight: current ? 500 : undefined,
                background: current ? "var(--surface-raised)" : "transparent",
                border: current ? "1px solid var(--border)" : "1px solid transparent",
                cursor: enabled ? "pointer" : "default",
              }}
            >
              {label}
            </button>
          );
        })}
      </span>
      <span style={{ flex: 1 }} />
      <span style={{ fontSize: 11, color: "var(--text-faint)" }}>{qualityHint(quality)}</span>
    </div>
  );
}

export function VoiceMenu({ voices, chosen, onChoose }: { voices: string[]; chosen: string; onChoose: (voice: string) => void }) {
  const menu = useMenu();
  const { open, setOpen, anchor } = menu;
  return (
    <div ref={anchor} className="menu-anchor" style={{ flexShrink: 0 }}>
      <button
        type="button"
        {...menu.triggerProps}
        onClick={() => setOpen((wasOpen) => !wasOpen)}
        onKeyDown={(event) => {
          if (open || (event.key !== "ArrowDown" && event.key !== "ArrowUp")) return;
          event.preventDefault();
          menu.openAt(event.key === "ArrowUp" ? "last" : "first");
        }}
        style={{
          display: "inline-flex",
          alignItems: "center",
          gap: 6,
          borderRadius: 10,
          background: "var(--surface)",
          border: "1px solid var(--border)",
          padding: "13px 12px",
          fontSize: 13,
        }}
      >
        {chosen === "" ? "voice" : chosen}
        <span aria-hidden style={{ color: "var(--text-faint)" }}>
          ▾
        </span>
      </button>
      {open && (
        <div className="menu" {...menu.menuProps} style={{ top: "auto", bottom: "calc(100% + 4px)" }}>
          {voices.map((voice, at) => (
            <button
              key={`${at}\u0000${voice}`}
              type="button"
              role="menuitem"
              tabIndex={-1}
              className="menu-item"
              onClick={() => {
                onChoose(voice);
                menu.close();
              }}
            >
              {voice}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

/** "<fileName> · <size>" under a result. */
export function FileLine({ name, bytes, suffix = "", style }: { name: string; bytes: number; suffix?: string; style?: CSSProperties }) {
  return (
    <div style={{ fontSize: 11, color: "var(--text-faint)", overflowWrap: "anywhere", ...style }}>
      {name} · {byteSize(bytes)}
      {suffix}
    </div>
  );
}
