import { useState } from "react";
import { ChevronDownIcon, ChevronRightIcon, ExternalLinkIcon, PlayIcon, Settings2Icon, SquareIcon } from "lucide-react";
import { startRuntime, stopRuntime, updateRuntime, type Runtime } from "@/agent/api/catalog";
import { errorMessage } from "@/agent/errors";
import { openExternalUrl } from "@/features/files";
import { Badge, Button, Switch } from "@/kit";
import { useAppStore } from "@/store";
import { ErrorLine, StatusDot } from "./notes";
import { RuntimeModelList } from "./runtime-model-list";
import { RuntimeSettingsDialog } from "./runtime-settings-dialog";
import { runtimeActions, runtimeStatus, runtimeSummary } from "./runtime-texts";

/** One runtime of this device: its state, what it can do now, and its models when opened. */
export function RuntimeCard({ runtime, onInstall }: { runtime: Runtime; onInstall: () => void }) {
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [modelsOpen, setModelsOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);

  const status = runtimeStatus(runtime);
  const summary = runtimeSummary(runtime);
  const can = runtimeActions(runtime);

  async function act(request: () => Promise<unknown>) {
    setBusy(true);
    setError(null);
    try {
      await request();
      await loadRuntimes();
    } catch (failure) {
      setError(errorMessage(failure, "the runtime did not answer"));
    } finally {
      setBusy(false);
    }
  }

  const supervisedFailure = runtime.supervised?.state === "failed" ? runtime.supervised.failureReason : "";
  return (
    <div className="rounded-lg border bg-card px-3.5 py-3" data-testid={`runtime-${runtime.name}`}>
      <div className="flex items-start gap-3">
        <span className="mt-1.5">
          <StatusDot colour={status.colour} label={status.label} />
        </span>
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-1.5">
            <h3 className="text-[13px] font-medium">{runtime.displayName}</h3>
            {runtime.managed && <Badge variant="outline">Built into Quillmar</Badge>}
            {runtime.custom && <Badge variant="outline">Custom</Badge>}
            {runtime.runtimeClass === "studio" && <Badge variant="outline">Studio</Badge>}
            {runtime.updateAvailable && (
              <Badge variant="secondary" title={runtime.updateHint || undefined}>
                {runtime.latestVersion} available
              </Badge>
            )}
            {runtime.supervised && <Badge variant="outline">Run by Quillmar</Badge>}
          </div>
          <p className="truncate text-[12px] text-text-muted" title={summary || undefined}>
            {status.label}
            {summary !== "" && ` · ${summary}`}
          </p>
          <div className="mt-1 flex flex-col gap-1 empty:hidden">
            <ErrorLine text={error} />
            {can.interfaceSwitch && (
              <label className="flex w-fit items-center gap-2 text-[12px] text-text-muted">
                <Switch
                  size="sm"
                  checked={runtime.sharedInterface}
                  disabled={busy}
                  onCheckedChange={(on) => void act(() => updateRuntime(runtime.name, { sharedInterface: on }))}
                />
                Let my other devices open its web interface
              </label>
            )}
            {error === null && runtime.failureReason !== "" && runtime.installed && (
              <p className="text-[12px] text-text-muted">{runtime.failureReason}</p>
            )}
            {runtime.updateAvailable && runtime.updateHint !== "" && (
              <p className="text-[12px] text-text-muted">{`${runtime.latestVersion} is out — ${runtime.updateHint}.`}</p>
            )}
            {runtime.installed && !runtime.reachable && runtime.startHint !== "" && (
              <p className="text-[12px] text-text-muted">{runtime.startHint}</p>
            )}
            {supervisedFailure !== "" && <p className="text-[12px] text-red">{supervisedFailure}</p>}
          </div>
        </div>
        <div className="flex shrink-0 flex-wrap items-center justify-end gap-1.5">
          {can.install && (
            <Button size="sm" onClick={onInstall}>
              Install
            </Button>
          )}
          {can.start && (
            <Button size="sm" variant="outline" disabled={busy} onClick={() => void act(() => startRuntime(runtime.name))}>
              <PlayIcon />
              Start
            </Button>
          )}
          {can.models && (
            <Button size="sm" variant="ghost" aria-expanded={modelsOpen} onClick={() => setModelsOpen(!modelsOpen)}>
              Models
              {modelsOpen ? <ChevronDownIcon /> : <ChevronRightIcon />}
            </Button>
          )}
          {can.settings && (
            <Button
              size="icon-sm"
              variant="ghost"
              title="Address, key and context"
              aria-label="Address, key and context"
              onClick={() => setSettingsOpen(true)}
            >
              <Settings2Icon />
            </Button>
          )}
          {can.open && (
            <Button size="sm" variant="outline" onClick={() => void openExternalUrl(`http://localhost:${runtime.uiPort}`)}>
              <ExternalLinkIcon />
              Open
            </Button>
          )}
          {can.stop && (
            <Button size="sm" variant="ghost" disabled={busy} onClick={() => void act(() => stopRuntime(runtime.name))}>
              <SquareIcon />
              Stop
            </Button>
          )}
          {can.share && (
            <label className="ml-1 flex items-center gap-1.5 text-[12px] text-text-muted">
              Share
              <Switch
                checked={runtime.shared}
                disabled={busy}
                onCheckedChange={(on) => void act(() => updateRuntime(runtime.name, { shared: on }))}
              />
            </label>
          )}
        </div>
      </div>
      {modelsOpen && can.models && (
        <div className="mt-3 border-t pt-3">
          <RuntimeModelList runtime={runtime} onChanged={() => void loadRuntimes()} />
        </div>
      )}
      {settingsOpen && <RuntimeSettingsDialog runtime={runtime} onClose={() => setSettingsOpen(false)} />}
    </div>
  );
}
