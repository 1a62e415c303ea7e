import { useState } from "react";
import type { Capability } from "@/agent/api/fleet";
import { runnerActivity } from "@/look/display";
import { useAppStore } from "@/store";

/** Stops serving the chosen model on its device; shows how busy this device's runner is. */
export function StopServingButton({ capability, modality }: { capability: Capability | null; modality: string }) {
  const thisDevice = useAppStore((s) => s.status?.hostname ?? null);
  const runner = useAppStore((s) => s.runners.find((r) => r.modality === modality) ?? null);
  const stopServingOn = useAppStore((s) => s.stopServingOn);
  // The model whose stop is under way; another chosen model shows its own button.
  const [stoppingTarget, setStoppingTarget] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const target = capability ? `${capability.node}\n${capability.identifier}` : null;
  const stopping = stoppingTarget !== null && stoppingTarget === target;

  if (!capability || !capability.canStop) return null;
  const activity = capability.node === thisDevice && runner ? runnerActivity(runner.status) : null;

  const stop = () => {
    if (stopping) return;
    setStoppingTarget(target);
    setError(null);
    void stopServingOn(capability.node, modality, (failure) => {
      setStoppingTarget((now) => (now === target ? null : now));
      setError(failure);
    });
  };

  return (
    <span className="no-select" style={{ display: "inline-flex", alignItems: "center", gap: 10 }}>
      {error !== null ? (
        <span style={{ fontSize: 11, color: "var(--red)" }}>{error}</span>
      ) : (
        activity !== null && <span style={{ fontSize: 11, color: "var(--text-faint)" }}>{activity}</span>
      )}
      <button type="button" className="small-action" title={activity ?? undefined} onClick={stop}>
        {stopping ? "Stopping…" : "Stop serving"}
      </button>
    </span>
  );
}
