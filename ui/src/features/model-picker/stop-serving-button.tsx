import { useRef, useState } from "react";
import type { Capability } from "@/agent/api/fleet";
import { runnerActivity } from "@/look/display";
import { useAppStore } from "@/store";

/** Stops serving the chosen model on its device; shows how busy this device's runner is. */
export function StopServingButton({ capability, modality }: { capability: Capability | null; modality: string }) {
  const thisDevice = useAppStore((s) => s.status?.hostname ?? null);
  const runner = useAppStore((s) => s.runners.find((r) => r.modality === modality) ?? null);
  const stopServingOn = useAppStore((s) => s.stopServingOn);
  // The stop whose progress the button shows, by the number of its click; a stop started for an
  // earlier selection is no longer shown, even when that model is chosen again while it runs.
  const [running, setRunning] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const clicks = useRef(0);
  const target = capability ? `${capability.node}\n${capability.identifier}` : null;
  const [shownTarget, setShownTarget] = useState(target);
  if (shownTarget !== target) {
    setShownTarget(target);
    setRunning(null);
  }
  const stopping = running !== null;

  if (!capability || !capability.canStop) return null;
  const activity = capability.node === thisDevice && runner ? runnerActivity(runner.status) : null;

  const stop = () => {
    if (stopping) return;
    const run = ++clicks.current;
    setRunning(run);
    setError(null);
    void stopServingOn(capability.node, modality, (failure) => {
      setRunning((now) => (now === run ? null : now));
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
