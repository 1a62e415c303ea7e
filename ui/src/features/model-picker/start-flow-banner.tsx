import type { ReactNode } from "react";
import { modalityLabel } from "@/look/display";
import { SectionCard, SmallActionButton, StatusDotLine } from "@/kit";
import { useAppStore } from "@/store";
import type { StartFlow } from "@/store/types";
import { capabilityTitle } from "./capability-label";

const heading = { fontSize: 13, fontWeight: 600 } as const;
const detail = { fontSize: 12, color: "var(--text-muted)", lineHeight: 1.5 } as const;

function ButtonRow({ children }: { children: ReactNode }) {
  return <div style={{ display: "flex", gap: 8, marginTop: 10 }}>{children}</div>;
}

/** Follows a model start for one modality through planning, confirmation, refusal, progress and failure. */
export function StartFlowBanner({ modality }: { modality: string }) {
  const flow = useAppStore((s) => s.startFlows[modality]);
  const confirmStart = useAppStore((s) => s.confirmStart);
  const dismissStart = useAppStore((s) => s.dismissStart);
  const stopAndReplan = useAppStore((s) => s.stopAndReplan);
  if (!flow) return null;
  const what = `${capabilityTitle(flow.target)} on ${flow.target.node}`;
  const dismiss = (label: string) => <SmallActionButton label={label} onClick={() => dismissStart(modality)} />;

  return (
    <SectionCard style={{ borderLeft: "3px solid var(--amber)", padding: "12px 14px", marginBottom: 12 }}>
      <div role="status" aria-label="Model start">
        <BannerBody flow={flow} what={what} modality={modality} dismiss={dismiss} confirm={() => void confirmStart(modality)} stopAndReplan={stopAndReplan} />
      </div>
    </SectionCard>
  );
}

function BannerBody({
  flow,
  what,
  modality,
  dismiss,
  confirm,
  stopAndReplan,
}: {
  flow: StartFlow;
  what: string;
  modality: string;
  dismiss(label: string): ReactNode;
  confirm(): void;
  stopAndReplan(modality: string, entry: { modality: string; name: string; gigabytes: number }): Promise<void>;
}) {
  switch (flow.phase) {
    case "planning":
      return <StatusDotLine color="var(--amber)" text={`planning ${what}…`} />;
    case "confirm":
      return (
        <>
          <div style={heading}>Start {what}?</div>
          <div style={{ fontSize: 12, color: "var(--text-muted)" }}>This {flow.costs.join(", ")}.</div>
          <ButtonRow>
            <SmallActionButton label="Start" onClick={confirm} />
            {dismiss("Never mind")}
          </ButtonRow>
        </>
      );
    case "refused": {
      const plan = flow.prognosis;
      const busy = flow.stopping !== null;
      return (
        <>
          <div style={heading}>It will not fit yet</div>
          <div style={detail}>{plan.refusal !== "" ? plan.refusal : plan.summary}</div>
          {plan.stopFirst.length > 0 && (
            <div style={{ marginTop: 10, display: "flex", flexDirection: "column", gap: 6 }}>
              <div style={{ fontSize: 11, color: "var(--text-faint)" }}>Running on {flow.target.node}</div>
              {plan.stopFirst.map((entry, at) => (
                <div key={`${at}\u0000${entry.modality}\u0000${entry.name}`} style={{ display: "flex", alignItems: "center", gap: 10 }}>
                  <div style={{ flex: 1, minWidth: 0 }}>
                    <div style={{ fontSize: 13 }}>{entry.name}</div>
                    <div style={{ fontSize: 11, color: "var(--text-faint)" }}>
                      {modalityLabel(entry.modality)} · {entry.gigabytes.toFixed(1)} GB
                    </div>
                  </div>
                  <SmallActionButton
                    label={flow.stopping === entry.modality ? "Stopping…" : "Stop"}
                    disabled={busy}
                    onClick={() => void stopAndReplan(modality, entry)}
                  />
                </div>
              ))}
            </div>
          )}
          {flow.stopFailure !== null && (
            <div style={{ fontSize: 11, color: "var(--red)", marginTop: 6 }}>{flow.stopFailure}</div>
          )}
          <ButtonRow>{dismiss("Never mind")}</ButtonRow>
        </>
      );
    }
    case "starting":
      return (
        <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <StatusDotLine color="var(--amber)" text={`${what} — ${flow.note}`} />
          </div>
          {dismiss("Hide")}
        </div>
      );
    case "failed":
      return (
        <>
          <div style={heading}>The start failed</div>
          <div style={{ fontSize: 12, color: "var(--red)", lineHeight: 1.5 }}>{flow.reason}</div>
          <ButtonRow>{dismiss("Dismiss")}</ButtonRow>
        </>
      );
  }
}
