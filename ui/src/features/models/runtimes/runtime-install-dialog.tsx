import { useState } from "react";
import { installRuntime } from "@/agent/api/catalog";
import { InstallPlanDialog } from "@/features/install-plan";
import { usePoll } from "@/kit/actions";
import { useAppStore } from "@/store";

export const installPollMs = 1_500;

/** Installs a runtime by its plan and follows the install it started until it stops running. */
export function RuntimeInstallDialog({ runtimeName, onClose }: { runtimeName: string; onClose: () => void }) {
  const runtime = useAppStore((s) => s.runtimes.find((r) => r.name === runtimeName));
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  const [started, setStarted] = useState(false);
  const running = runtime?.install?.phase === "running";

  usePoll(() => loadRuntimes(), installPollMs, { enabled: started && running, immediately: false });

  if (!runtime || !runtime.installPlan) return null;
  return (
    <InstallPlanDialog
      title={`Install ${runtime.displayName}`}
      plan={runtime.installPlan}
      job={runtime.install}
      onRun={async () => {
        await installRuntime(runtime.name);
        setStarted(true);
        await loadRuntimes();
      }}
      onClose={onClose}
    />
  );
}
