import type { Capability } from "@/agent/api/fleet";
import { kindLabel, provenanceNote, shortModelName, specialtyLabel } from "@/look/display";
import { Pill } from "@/kit";

export const nodeColor = "#60A5FA";
export const kindColor = "#34D399";
export const specialtyColor = "#A78BFA";

type Named = Pick<Capability, "displayName" | "identifier">;

export function capabilityTitle(capability: Named): string {
  return capability.displayName !== "" ? capability.displayName : shortModelName(capability.identifier);
}

/** The line under a model that is on disk but not serving. */
export function startableNote(capability: Pick<Capability, "startSeconds" | "provenance">): string {
  const start = capability.startSeconds > 0 ? `on disk · starts in about ${capability.startSeconds} s` : "on disk · a start away";
  const provenance = provenanceNote(capability.provenance);
  return provenance === "" ? start : `${start} · ${provenance}`;
}

export function CapabilityLabel({
  capability,
  modelColor = "var(--text)",
}: {
  capability: Capability;
  modelColor?: string;
}) {
  const kind = kindLabel(capability.kind);
  const specialty = specialtyLabel(capability.specialty);
  return (
    <span style={{ display: "inline-flex", alignItems: "center", gap: 6, minWidth: 0 }}>
      <Pill text={capability.node} color={nodeColor} />
      {kind !== "" && <Pill text={kind} color={kindColor} />}
      {specialty !== "" && <Pill text={specialty} color={specialtyColor} />}
      <span
        style={{
          fontSize: 13,
          fontWeight: 500,
          color: modelColor,
          overflow: "hidden",
          textOverflow: "ellipsis",
          whiteSpace: "nowrap",
        }}
      >
        {shortModelName(capability.identifier)}
      </span>
    </span>
  );
}
