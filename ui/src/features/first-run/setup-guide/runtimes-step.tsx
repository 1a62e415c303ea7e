import { useState } from "react";
import { installRuntime, startRuntime, updateRuntime, type InstallPlan, type Runtime } from "@/agent/api/catalog";
import { errorMessage } from "@/agent/errors";
import { Button } from "@/kit/button";
import { ToggleSwitch } from "@/kit/toggle-switch";
import { InstallPlanDialog } from "@/features/install-plan";
import { usePoll } from "@/kit/actions";
import { plural } from "@/look/display";
import { useAppStore } from "@/store";
import { ErrorLine } from "../fields";
import { AvailabilityNote, StepCard } from "./step-card";

export const runtimeInstallPollPeriod = 1_500;

/** Installed first; "pushed" runtimes before others; then by name within one standing. */
export function compareRuntimes(a: Runtime, b: Runtime): number {
  if (a.installed !== b.installed) return a.installed ? -1 : 1;
  if (a.standing === b.standing) return a.displayName.localeCompare(b.displayName);
  if (a.standing === "pushed") return -1;
  if (b.standing === "pushed") return 1;
  return 0;
}

export function stepRuntimes(runtimes: Runtime[]): Runtime[] {
  return runtimes.filter((r) => r.runtimeClass === "inference" && !r.custom).sort(compareRuntimes);
}

function runtimeLine(runtime: Runtime): string {
  if (runtime.installed && runtime.reachable) return `${runtime.models.length} ${plural(runtime.models.length, "model", "models")}`;
  if (runtime.installed) return "installed · not running";
  return runtime.standing === "pushed" ? "recommended · not installed" : "not installed";
}

export function RuntimeStepRow({
  runtime,
  onShare,
  onStart,
  onInstall,
}: {
  runtime: Runtime;
  onShare: (shared: boolean) => void;
  onStart: () => void;
  onInstall: () => void;
}) {
  return (
    <li className="flex items-center gap-3 px-3 py-2.5">
      <div className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-[13px]">{runtime.displayName}</span>
        <span className="text-[11px] text-text-faint">{runtimeLine(runtime)}</span>
      </div>
      {!runtime.installed && runtime.installPlan && (
        <Button variant="outline" size="sm" onClick={onInstall}>
          Install
        </Button>
      )}
      {runtime.installed && !runtime.reachable && runtime.canStart && (
        <Button variant="outline" size="sm" onClick={onStart}>
          Start
        </Button>
      )}
      {runtime.installed && (
        <span className="flex items-center gap-2 text-[12px] text-text-muted">
          Shared
          <ToggleSwitch on={runtime.shared} label="Shared" onChange={onShare} />
        </span>
      )}
    </li>
  );
}

export function RuntimesStep({ number, onMore }: { number: number; onMore: () => void }) {
  const runtimes = useAppStore((s) => s.runtimes);
  const availability = useAppStore((s) => s.runtimesAvailability);
  const [error, setError] = useState<string | null>(null);
  // The plan the dialog opened with: the agent drops a runtime's plan once it is installed, and the
  // dialog stays to say so.
  const [installing, setInstalling] = useState<{ name: string; plan: InstallPlan } | null>(null);
  const listed = stepRuntimes(runtimes);
  const ready = listed.some((r) => r.shared && r.installed && r.models.length > 0);
  const anyRunning = listed.some((r) => r.install?.phase === "running");

  usePoll(() => useAppStore.getState().loadRuntimes(), runtimeInstallPollPeriod, { enabled: anyRunning, immediately: false });

  async function act(request: () => Promise<unknown>) {
    setError(null);
    try {
      await request();
    } catch (failure) {
      setError(errorMessage(failure, "the runtime did not answer"));
      return;
    }
    await useAppStore.getState().loadRuntimes();
  }

  const dialogRuntime = installing !== null ? listed.find((r) => r.name === installing.name) : undefined;
  const content = (
    <>
      {listed.length === 0 ? (
        <AvailabilityNote availability={availability} what="model runtimes" />
      ) : (
        <ul className="divide-y rounded-lg border">
          {listed.map((runtime) => (
            <RuntimeStepRow
              key={runtime.name}
              runtime={runtime}
              onShare={(shared) => void act(() => updateRuntime(runtime.name, { shared }))}
              onStart={() => void act(() => startRuntime(runtime.name))}
              onInstall={() => runtime.installPlan && setInstalling({ name: runtime.name, plan: runtime.installPlan })}
            />
          ))}
        </ul>
      )}
      <div>
        <button type="button" className="text-[12px] text-text-muted hover:text-text" onClick={onMore}>
          Get a model in Models › This device
        </button>
      </div>
      <ErrorLine text={error} />
      {installing !== null && dialogRuntime !== undefined && (
        <InstallPlanDialog
          title={`Install ${dialogRuntime.displayName}`}
          plan={installing.plan}
          job={dialogRuntime.install}
          onRun={async () => {
            await installRuntime(dialogRuntime.name);
            await useAppStore.getState().loadRuntimes();
          }}
          onClose={() => setInstalling(null)}
        />
      )}
    </>
  );
  return (
    <StepCard
      number={number}
      ready={ready}
      title="Use this computer's models from anywhere"
      description="Share a runtime and its models are yours from your phone, your other computers and every agent — by name, through Quillmar. Pick one in Chat or for a session and it starts; get more into any of them with “Get a model” in Models › This device."
      content={content}
    />
  );
}
