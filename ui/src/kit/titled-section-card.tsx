import type { CSSProperties, ReactNode } from "react";

/** A section card with a title and, when given, a subtitle over its content. */
export function TitledSectionCard({
  title,
  subtitle,
  style,
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  style?: CSSProperties;
  children?: ReactNode;
}) {
  const hasSubtitle = subtitle !== undefined && subtitle !== null && subtitle !== "";
  return (
    <section className="section-card" style={style} data-slot="titled-section-card">
      <h2 style={{ fontSize: 15, fontWeight: 600, marginBottom: hasSubtitle ? 4 : 10 }}>{title}</h2>
      {hasSubtitle && <p style={{ fontSize: 12, color: "var(--text-muted)", marginBottom: 10 }}>{subtitle}</p>}
      {children}
    </section>
  );
}
