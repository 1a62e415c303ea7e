import { useState, type KeyboardEvent } from "react";
import { DownloadIcon, PlusIcon, Trash2Icon, UploadIcon } from "lucide-react";
import {
  cancelRuntimePull,
  deleteRuntimeModel,
  loadRuntimeModel,
  pullRuntimeModel,
  unloadRuntimeModel,
  type Pull,
  type Runtime,
  type RuntimeModel,
} from "@/agent/api/catalog";
import { errorMessage } from "@/agent/errors";
import {
  Badge,
  Button,
  ConfirmDialog,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
} from "@/kit";
import { byteSize } from "@/look/display";
import { ErrorLine, StatusDot } from "./notes";
import { modelCountText, modelDetail, modelStateLabel, modelStateTone, pullPlaceholder, pullStatus, visibleModels } from "./runtime-texts";

// This device's runtimes are reached without a node prefix.
const thisDevice = "";

function failureText(error: unknown): string {
  return errorMessage(error, "the runtime did not answer");
}

/** A runtime's own models and downloads, with what can be done to each. */
export function RuntimeModelList({ runtime, onChanged }: { runtime: Runtime; onChanged: () => void }) {
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [getting, setGetting] = useState(false);
  const [deleting, setDeleting] = useState<RuntimeModel | null>(null);
  const { pulls, rows } = visibleModels(runtime);

  async function act(key: string, request: () => Promise<unknown>) {
    setBusyKey(key);
    setError(null);
    try {
      await request();
      onChanged();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusyKey((current) => (current === key ? null : current));
    }
  }

  async function get(name: string) {
    const key = `pull:${name}`;
    setBusyKey(key);
    setError(null);
    try {
      await pullRuntimeModel(thisDevice, runtime.name, name);
      onChanged();
    } finally {
      setBusyKey((current) => (current === key ? null : current));
    }
  }

  async function remove(row: RuntimeModel) {
    setBusyKey(row.name);
    try {
      await deleteRuntimeModel(thisDevice, runtime.name, row.name);
      onChanged();
    } finally {
      setBusyKey((current) => (current === row.name ? null : current));
    }
  }

  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <span className="text-[12px] font-medium text-text-muted">{modelCountText(rows.length)}</span>
        {runtime.canPull && (
          <Button size="xs" variant="outline" onClick={() => setGetting(true)}>
            <PlusIcon />
            Get a model
          </Button>
        )}
      </div>
      {pulls.map((pull) => (
        <PullRow
          key={`pull-${pull.model}`}
          pull={pull}
          busy={busyKey === `pull:${pull.model}`}
          onCancel={() => void act(`pull:${pull.model}`, () => cancelRuntimePull(thisDevice, runtime.name, pull.model))}
        />
      ))}
      {rows.map((row) => (
        <RuntimeModelRow
          key={row.name}
          row={row}
          runtime={runtime}
          busy={busyKey === row.name}
          onLoad={() => void act(row.name, () => loadRuntimeModel(thisDevice, runtime.name, row.name))}
          onUnload={() => void act(row.name, () => unloadRuntimeModel(thisDevice, runtime.name, row.name))}
          onDelete={() => setDeleting(row)}
        />
      ))}
      <ErrorLine text={error} />
      {getting && <GetModelDialog runtime={runtime} onGet={get} onClose={() => setGetting(false)} />}
      {deleting && (
        <ConfirmDialog
          title={`Delete ${deleting.displayName || deleting.name}?`}
          description={`${runtime.displayName} removes its files from this computer${
            deleting.sizeBytes > 0 ? `, freeing ${byteSize(deleting.sizeBytes)}` : ""
          }. Getting it back means downloading it again.`}
          confirmLabel="Delete"
          onConfirm={() => remove(deleting)}
          onClose={() => setDeleting(null)}
        />
      )}
    </div>
  );
}

export function RuntimeModelRow({
  row,
  runtime,
  busy,
  onLoad,
  onUnload,
  onDelete,
}: {
  row: RuntimeModel;
  runtime: Runtime;
  busy: boolean;
  onLoad: () => void;
  onUnload: () => void;
  onDelete: () => void;
}) {
  const label = modelStateLabel(row.state);
  const detail = modelDetail(row);
  const loaded = row.state === "loaded";
  return (
    <div className="flex items-center gap-2 rounded-md border px-2.5 py-2" data-testid="runtime-model">
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1.5">
          <StatusDot colour={modelStateTone(row.state)} label={label} size={6} />
          <span className="min-w-0 font-mono text-[12px] break-all">{row.name}</span>
          <Badge variant="secondary">{label}</Badge>
          {row.kind !== "chat" && <Badge variant="outline">{row.kind}</Badge>}
          {row.remote && <Badge variant="outline">cloud · this device only</Badge>}
          {row.traits.map((trait) => (
            <Badge key={trait} variant="outline">
              {trait}
            </Badge>
          ))}
        </div>
        {detail !== "" && <p className="mt-0.5 text-[11px] text-text-muted">{detail}</p>}
      </div>
      <div className="flex shrink-0 items-center gap-1">
        {runtime.canLoad && row.state === "ready" && !row.remote && (
          <Button size="xs" variant="ghost" disabled={busy} title="Load it into memory now" onClick={onLoad}>
            <UploadIcon />
            Load
          </Button>
        )}
        {runtime.canUnload && loaded && (
          <Button size="xs" variant="ghost" disabled={busy} title="Free its memory; the files stay" onClick={onUnload}>
            Unload
          </Button>
        )}
        {runtime.canDelete && (loaded || row.state === "ready") && !row.remote && (
          <Button
            size="icon-xs"
            variant="ghost"
            disabled={busy}
            title="Delete its files"
            aria-label="Delete its files"
            onClick={onDelete}
          >
            <Trash2Icon />
          </Button>
        )}
      </div>
    </div>
  );
}

export function PullRow({ pull, busy, onCancel }: { pull: Pull; busy: boolean; onCancel: () => void }) {
  const pulling = pull.phase === "pulling";
  const status = pullStatus(pull);
  const percent = Math.max(0, Math.min(100, pull.percent));
  return (
    <div className="flex flex-col gap-1.5 rounded-md border px-2.5 py-2" data-testid="runtime-pull">
      <div className="flex items-center gap-2">
        <div className="min-w-0 flex-1">
          <div className="font-mono text-[12px] break-all">{pull.model}</div>
          {status !== "" && <div className="text-[11px] text-text-muted">{status}</div>}
        </div>
        {(pull.canCancel || !pulling) && (
          <Button
            size="xs"
            variant="ghost"
            disabled={busy}
            title={pulling ? "Cancel the download" : undefined}
            onClick={onCancel}
          >
            {pulling ? "Cancel" : "Clear"}
          </Button>
        )}
      </div>
      {pulling && (
        <div
          role="progressbar"
          aria-label={`Downloading ${pull.model}`}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(percent)}
          className="h-1 overflow-hidden rounded-full bg-surface-raised"
        >
          <div className="h-full bg-violet" style={{ width: `${percent}%` }} />
        </div>
      )}
      {pull.phase === "failed" && <p className="text-[12px] text-red">{pull.error !== "" ? pull.error : "The download failed."}</p>}
    </div>
  );
}

export function GetModelDialog({
  runtime,
  onGet,
  onClose,
}: {
  runtime: Runtime;
  onGet: (name: string) => Promise<void>;
  onClose: () => void;
}) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const blank = name.trim() === "";
  const hint = runtime.pullHint !== "" ? ` — ${runtime.pullHint}` : "";

  async function submit() {
    if (busy || blank) return;
    setBusy(true);
    setError(null);
    try {
      await onGet(name.trim());
    } catch (failure) {
      setError(failureText(failure));
      setBusy(false);
      return;
    }
    setBusy(false);
    onClose();
  }

  const hold = (event: Event) => {
    if (busy) event.preventDefault();
  };
  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent className="sm:max-w-[28rem]" onEscapeKeyDown={hold} onPointerDownOutside={hold} onInteractOutside={hold}>
        <DialogHeader>
          <DialogTitle>{`Get a model into ${runtime.displayName}`}</DialogTitle>
          <DialogDescription>
            {`Type or paste its name as ${runtime.displayName} writes it${hint}. The download runs in ${runtime.displayName}; its progress shows here and on your other devices.`}
          </DialogDescription>
        </DialogHeader>
        <Input
          autoFocus
          aria-label="Model name"
          placeholder={pullPlaceholder(runtime)}
          value={name}
          className="font-mono"
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void submit();
            }
          }}
        />
        <ErrorLine text={error} />
        <DialogFooter>
          <Button variant="ghost" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={busy || blank} onClick={() => void submit()}>
            <DownloadIcon />
            Get it
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
