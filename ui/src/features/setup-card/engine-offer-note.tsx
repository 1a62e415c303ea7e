import type { EngineOffer, Graphics } from "@/agent/api/local-models";
import { engineBuildLabel, fallbackNote } from "@/look/display";
import { GraphicsRemediationCard } from "./graphics-remediation-card";

/** Which engine build the machine would use, and the driver fix when a faster build is held back. */
export function EngineOfferNote({ offer, graphics }: { offer: EngineOffer | null; graphics: Graphics | null }) {
  if (!offer || offer.backend === "" || offer.unavailableNote !== "") return null;
  const note = fallbackNote(offer);
  const remediation = offer.fallbackReason === "runtime" ? (graphics?.remediation ?? null) : null;
  return (
    <div style={{ marginBottom: 8 }}>
      <div style={{ fontSize: 11, color: "var(--text-faint)" }}>
        {engineBuildLabel(offer)}
        {note !== "" && <span style={{ color: "var(--amber)" }}>{` · ${note}`}</span>}
      </div>
      {remediation && (
        <div style={{ marginTop: 8 }}>
          <GraphicsRemediationCard remediation={remediation} />
        </div>
      )}
    </div>
  );
}
