import type { CSSProperties, ReactNode } from "react";
import { gradeColour, modalityLabel, modalityTabOrder, tintColor } from "@/look/display";
import { inkStyle } from "@/look/ink";

export function Pill({ text, color }: { text: ReactNode; color: string }) {
  return (
    <span className="pill" style={{ ...inkStyle(color), background: tintColor(color, 0.14) }}>
      {text}
    </span>
  );
}

export function SectionCard({ children, style }: { children?: ReactNode; style?: CSSProperties }) {
  return (
    <div className="section-card" style={style}>
      {children}
    </div>
  );
}

export function SectionLabel({ text }: { text: ReactNode }) {
  return <div style={{ fontSize: 11, color: "var(--text-faint)" }}>{text}</div>;
}

export function SmallActionButton({
  label,
  onClick,
  disabled = false,
}: {
  label: ReactNode;
  onClick?: () => void;
  disabled?: boolean;
}) {
  return (
    <button type="button" className="small-action no-select" onClick={onClick} disabled={disabled}>
      {label}
    </button>
  );
}

export function TextAction({
  label,
  color = "var(--text-muted)",
  onClick,
}: {
  label: ReactNode;
  color?: string;
  onClick?: () => void;
}) {
  return (
    <button
      type="button"
      className="no-select"
      onClick={onClick}
      style={{ fontSize: 12, color, borderRadius: 6, padding: "2px 6px", border: "none" }}
    >
      {label}
    </button>
  );
}

export function DangerButton({
  label,
  filled = false,
  disabled = false,
  onClick,
}: {
  label: ReactNode;
  filled?: boolean;
  disabled?: boolean;
  onClick?: () => void;
}) {
  return (
    <button
      type="button"
      className="no-select"
      disabled={disabled}
      onClick={onClick}
      style={{
        opacity: disabled ? 0.6 : undefined,
        color: "var(--red)",
        fontSize: 12,
        fontWeight: 500,
        borderRadius: 8,
        padding: "8px 14px",
        background: filled ? "rgba(248, 113, 113, 0.16)" : "var(--surface-raised)",
        border: `1px solid rgba(248, 113, 113, ${filled ? 0.6 : 0.35})`,
      }}
    >
      {label}
    </button>
  );
}

export function StatusDotLine({ color, text }: { color: string; text: ReactNode }) {
  return (
    <span style={{ display: "inline-flex", alignItems: "center", gap: 8 }}>
      <span style={{ width: 8, height: 8, borderRadius: "50%", background: color, flexShrink: 0 }} />
      <span style={{ fontSize: 12, color: "var(--text-muted)" }}>{text}</span>
    </span>
  );
}

export function GradeDot({ grade, size = 9 }: { grade: string; size?: number }) {
  return <span className="grade-dot" style={{ width: size, height: size, background: gradeColour(grade) }} />;
}

export function WideActionButton({
  label,
  enabled,
  onClick,
}: {
  label: ReactNode;
  enabled: boolean;
  onClick?: () => void;
}) {
  return (
    <button
      type="button"
      className="no-select"
      disabled={!enabled}
      onClick={onClick}
      style={{
        width: "100%",
        borderRadius: 8,
        padding: "9px 0",
        fontSize: 13,
        fontWeight: 500,
        background: enabled ? "var(--text)" : "var(--surface-raised)",
        color: enabled ? "var(--background)" : "var(--text-faint)",
        cursor: enabled ? "pointer" : "default",
      }}
    >
      {label}
    </button>
  );
}

export function ModalityTabStrip({
  tabs = modalityTabOrder.map(modalityLabel),
  selected,
  onSelect,
}: {
  tabs?: string[];
  selected: string;
  onSelect: (tab: string) => void;
}) {
  return (
    <div className="no-select" style={{ display: "flex", flexWrap: "wrap", gap: 6 }}>
      {tabs.map((tab) => {
        const chosen = tab === selected;
        return (
          <button
            key={tab}
            type="button"
            onClick={() => onSelect(tab)}
            aria-pressed={chosen}
            style={{
              fontSize: 13,
              borderRadius: 8,
              padding: "7px 14px",
              color: chosen ? "var(--text)" : "var(--text-muted)",
              fontWeight: chosen ? 500 : undefined,
              background: chosen ? "var(--surface-raised)" : "transparent",
              border: chosen ? "1px solid var(--border)" : "1px solid transparent",
            }}
          >
            {tab}
          </button>
        );
      })}
    </div>
  );
}
