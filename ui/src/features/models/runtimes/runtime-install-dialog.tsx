import { useEffect, useState } from "react";
import { installRuntime } from "@/agent/api/catalog";
import { InstallPlanDialog } from "@/features/install-plan";
import { useAppStore } from "@/store";

export const installPollMs = 1_500;

/** Installs a runtime by its plan and follows the install it started until it stops running. */
export function RuntimeInstallDialog({ runtimeName, onClose }: { runtimeName: string; onClose: () => void }) {
  const runtime = useAppStore((s) => s.runtimes.find((r) => r.name === runtimeName));
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  const [started, setStarted] = useState(false);
  const running = runtime?.install?.phase === "running";

  useEffect(() => {
    if (!started || !running) return;
    const timer = setInterval(() => void loadRuntimes(), installPollMs);
    return () => clearInterval(timer);
  }, [started, running, loadRuntimes]);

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
