import { SmallActionButton, StatusDotLine } from "@/kit";
import { runnerActivity } from "@/look/display";
import { runnerOf, type Machine } from "./machine";
import { useModalityError } from "./modality-error";

/** What serves the modality on the machine now, with a button to stop it. */
export function RunnerLine({ machine, modality }: { machine: Machine; modality: string }) {
  const [error, setError] = useModalityError(modality);
  const runner = runnerOf(machine, modality);
  if (!runner) return null;
  const activity = runnerActivity(runner.status);
  const stop = () => {
    setError(null);
    void machine.stopServing(modality, setError);
  };
  return (
    <div style={{ marginBottom: 8 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <StatusDotLine
          color={runner.status.state === "healthy" ? "var(--online)" : "var(--amber)"}
          text={`${runner.status.state} — serving ${runner.modelFileName}${activity !== null ? ` · ${activity}` : ""}`}
        />
        <span style={{ flex: 1 }} />
        <SmallActionButton label="Stop" onClick={stop} />
      </div>
      {error !== null && <div style={{ color: "var(--red)", fontSize: 11, marginTop: 4 }}>{error}</div>}
    </div>
  );
}
