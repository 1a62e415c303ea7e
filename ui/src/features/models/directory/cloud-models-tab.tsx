import { useState } from "react";
import { ChevronDownIcon, ChevronRightIcon, KeyRoundIcon } from "lucide-react";
import { updateRuntime, type Runtime } from "@/agent/api/catalog";
import { errorMessage } from "@/agent/errors";
import { Badge, Button, Switch } from "@/kit";
import { plural } from "@/look/display";
import { useAppStore } from "@/store";
import { ErrorLine, QuietNote, StatusDot } from "../runtimes/notes";
import { useRuntimesLoaded } from "../runtimes/runtime-list";
import { RuntimeSettingsDialog } from "../runtimes/runtime-settings-dialog";
import { amberColour, faintColour, onlineColour, type StatusLook } from "../runtimes/runtime-texts";

export function vendorStatus(runtime: Runtime): StatusLook {
  if (!runtime.apiKeySet) return { colour: faintColour, label: "No key" };
  if (runtime.reachable) return { colour: onlineColour, label: "Ready" };
  if (runtime.failureReason !== "") return { colour: amberColour, label: "Not ready" };
  return { colour: faintColour, label: "Checking the key…" };
}

/** Cloud vendors reached with a key kept on this device. */
export function CloudModelsTab() {
  const availability = useRuntimesLoaded();
  const runtimes = useAppStore((s) => s.runtimes);
  const vendors = runtimes.filter((runtime) => runtime.runtimeClass === "cloud");
  if (availability === "loading") return <QuietNote>Looking at this device…</QuietNote>;
  if (availability === "missing" || vendors.length === 0) {
    return <QuietNote>This device’s Quillmar is older than cloud models — update it to add a key here.</QuietNote>;
  }
  return (
    <div className="flex flex-col gap-3">
      <p className="text-[12px] text-text-muted">
        Add a vendor’s key to use its models from every agent and from Chat, beside your own. The key stays on this device; your
        other devices reach its models through it.
      </p>
      {vendors.map((runtime) => (
        <CloudVendorCard key={runtime.name} runtime={runtime} />
      ))}
    </div>
  );
}

export function CloudVendorCard({ runtime }: { runtime: Runtime }) {
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [chipsOpen, setChipsOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);

  const chat = runtime.modelRows.filter((row) => row.kind === "chat");
  const others = runtime.modelRows.length - chat.length;
  const status = vendorStatus(runtime);
  const keySet = runtime.apiKeySet;
  const countLine = keySet && runtime.reachable ? ` · ${chat.length} ${plural(chat.length, "chat model", "chat models")}` : "";

  async function share(on: boolean) {
    setBusy(true);
    setError(null);
    try {
      await updateRuntime(runtime.name, { shared: on });
      await loadRuntimes();
    } catch (failure) {
      setError(errorMessage(failure, "could not change sharing"));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="rounded-lg border bg-card px-3.5 py-3" data-testid={`vendor-${runtime.name}`}>
      <div className="flex items-start gap-3">
        <span className="mt-1.5">
          <StatusDot colour={status.colour} label={status.label} />
        </span>
        <div className="min-w-0 flex-1">
          <h3 className="text-[13px] font-medium">{runtime.displayName}</h3>
          <p className="text-[12px] text-text-muted">
            {status.label}
            {countLine}
          </p>
          <ErrorLine text={error} />
          {error === null && keySet && runtime.failureReason !== "" && (
            <p className="text-[12px] text-text-muted">{runtime.failureReason}</p>
          )}
          {keySet && runtime.sharingWithheld !== "" && (
            <p className="text-[12px] text-text-muted">{`Used on this device only: ${runtime.sharingWithheld}.`}</p>
          )}
        </div>
        <div className="flex shrink-0 items-center gap-1.5">
          {chat.length > 0 && (
            <Button size="sm" variant="ghost" aria-expanded={chipsOpen} onClick={() => setChipsOpen(!chipsOpen)}>
              Models
              {chipsOpen ? <ChevronDownIcon /> : <ChevronRightIcon />}
            </Button>
          )}
          {keySet ? (
            <Button size="icon-sm" variant="ghost" title="Key and address" aria-label="Key and address" onClick={() => setSettingsOpen(true)}>
              <KeyRoundIcon />
            </Button>
          ) : (
            <Button size="sm" onClick={() => setSettingsOpen(true)}>
              Add key
            </Button>
          )}
          {keySet && (
            <label
              className="ml-1 flex items-center gap-1.5 text-[12px] text-text-muted"
              title="Offer its models to your other devices, through this one"
            >
              Share
              <Switch
                checked={runtime.shared || runtime.sharingWithheld !== ""}
                disabled={busy}
                onCheckedChange={(on) => void share(on)}
              />
            </label>
          )}
        </div>
      </div>
      {chipsOpen && chat.length > 0 && (
        <div className="mt-3 flex flex-col gap-2 border-t pt-3">
          <div className="flex flex-wrap gap-1.5">
            {chat.map((row) => (
              <Badge key={row.name} variant="outline" className="font-mono" title={row.displayName || undefined}>
                {row.name}
              </Badge>
            ))}
          </div>
          {others > 0 && (
            <p className="text-[12px] text-text-muted">
              {`${others} more ${plural(others, "model", "models")} (embeddings, images, speech…) listed but not offered for chat.`}
            </p>
          )}
        </div>
      )}
      {settingsOpen && <RuntimeSettingsDialog runtime={runtime} onClose={() => setSettingsOpen(false)} />}
    </div>
  );
}
