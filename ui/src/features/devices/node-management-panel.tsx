import { useState, type ReactNode } from "react";
import type { Node } from "@/agent/api/fleet";
import { applyNodeUpdate } from "@/agent/api/local-models";
import type { RemoteNodeManager } from "@/agent/api/node-manager";
import { errorMessage } from "@/agent/errors";
import { LanguageModelChooser } from "@/features/models";
import { ModalitySetupCard, type Machine, type SetupCardModality } from "@/features/setup-card";
import { DangerButton, ModalityTabStrip, Pill, SectionLabel, SmallActionButton } from "@/kit";
import { byteSize, modalityLabel, modalityTabOrder, resultUnit, runnerActivity, shortGpuName } from "@/look/display";
import { useAction } from "@/kit/actions";
import { errorText } from "@/look/error-text";
import { gpuLoadText, looseEntries, nextGpuSelection, nodeUpdateResultText, nodeVersionLine } from "./device-texts";
import { StatusDot } from "./layout-pieces";

const modalityColour = "#34D399";

function Red({ text }: { text: string | null }) {
  return text === null || text === "" ? null : <p className="text-[12px] text-red">{errorText(text)}</p>;
}

function Block({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <SectionLabel text={label} />
      {children}
    </div>
  );
}

function RemoveText({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="shrink-0 px-1 text-[12px] text-red" onClick={onClick}>
      Remove
    </button>
  );
}

/** Drives another device through its manager: what serves, its cards, its setups and its disk. */
export function NodeManagementPanel({ node, manager }: { node: Node; manager: RemoteNodeManager }) {
  const host = node.hostname;
  const [stopError, setStopError] = useState<string | null>(null);
  const [removalError, setRemovalError] = useState<string | null>(null);
  const [tab, setTab] = useState(modalityLabel("chat"));
  const modality = modalityTabOrder.find((m) => modalityLabel(m) === tab) ?? "chat";
  const machine: Machine = manager;
  const setup = manager.setup;
  const inventory = manager.inventory;
  const hasModels = inventory.models.length > 0 || inventory.groups.length > 0 || inventory.ungrouped.length > 0;

  return (
    <div className="flex flex-col gap-5 px-4 py-4">
      <div className="flex items-center justify-between gap-3">
        <SectionLabel text="Manage this node" />
        <button
          type="button"
          className="text-[12px] text-text-muted hover:text-text disabled:opacity-60"
          disabled={manager.refreshing}
          onClick={() => void manager.refresh()}
        >
          {manager.refreshing ? "syncing…" : "sync"}
        </button>
      </div>
      <Red text={manager.lastError} />
      <NodeUpdateLine node={node} />
      {setup === null ? (
        manager.lastError === null && <p className="text-[13px] text-text-muted">{`Asking ${host} about itself…`}</p>
      ) : (
        <>
          {manager.runners.length > 0 && (
            <Block label="Serving now">
              {manager.runners.map((runner) => {
                const activity = runnerActivity(runner.status);
                return (
                  <div key={runner.modality} className="flex flex-wrap items-center gap-2">
                    <span
                      className="inline-block size-2 shrink-0 rounded-full"
                      style={{ background: runner.status.state === "healthy" ? "var(--online)" : "var(--amber)" }}
                    />
                    <Pill text={modalityLabel(runner.modality)} color={modalityColour} />
                    <span className="min-w-0 text-[13px] break-all">{runner.modelFileName}</span>
                    {activity !== null && <span className="text-[11px] text-text-faint">{activity}</span>}
                    <span className="flex-1" />
                    <SmallActionButton
                      label="Stop"
                      onClick={() => {
                        setStopError(null);
                        void manager.stopServing(runner.modality, setStopError);
                      }}
                    />
                  </div>
                );
              })}
              <Red text={stopError} />
            </Block>
          )}
          <NodeGpuSelection manager={manager} />
          <Block label="Models and serving">
            <ModalityTabStrip tabs={modalityTabOrder.map(modalityLabel)} selected={tab} onSelect={setTab} />
            <div className="mt-2">
              {modality === "chat" || modality === "coding" ? (
                <LanguageModelChooser key={modality} machine={machine} modality={modality} />
              ) : (
                <ModalitySetupCard
                  key={modality}
                  machine={machine}
                  modality={modality as SetupCardModality}
                  resultUnit={resultUnit(modality)}
                />
              )}
            </div>
          </Block>
          {hasModels && (
            <Block label="On its disk">
              {inventory.groups.map((group) => (
                <div key={`group-${group.modality}-${group.identifier}`} className="flex items-center gap-2">
                  <span
                    className="inline-block size-2 shrink-0 rounded-full"
                    style={{ background: group.complete ? "var(--online)" : "var(--amber)" }}
                  />
                  <Pill text={modalityLabel(group.modality)} color={modalityColour} />
                  <span className="min-w-0 flex-1 truncate text-[13px]" title={group.name}>
                    {group.name}
                    {group.fileNames.length > 1 && (
                      <span className="ml-1.5 text-[11px] text-text-faint">{`${group.fileNames.length} files`}</span>
                    )}
                  </span>
                  <span className="shrink-0 text-[12px] text-text-muted">{byteSize(group.sizeBytes)}</span>
                  <RemoveText
                    onClick={() => {
                      setRemovalError(null);
                      void manager.deleteModelGroup(group.modality, group.identifier, setRemovalError);
                    }}
                  />
                </div>
              ))}
              {looseEntries(inventory).map((entry) => (
                <div key={`loose-${entry.modality}-${entry.name}`} className="flex items-center gap-2">
                  <StatusDot on />
                  <Pill text={modalityLabel(entry.modality)} color={modalityColour} />
                  <span className="min-w-0 flex-1 truncate text-[13px]" title={entry.name}>
                    {entry.name}
                  </span>
                  <span className="shrink-0 text-[12px] text-text-muted">{byteSize(entry.sizeBytes)}</span>
                  <RemoveText
                    onClick={() => {
                      setRemovalError(null);
                      void manager.deleteModel(entry.modality, entry.name, setRemovalError);
                    }}
                  />
                </div>
              ))}
              <Red text={removalError} />
            </Block>
          )}
        </>
      )}
      <RemoveFromAccountBlock manager={manager} />
    </div>
  );
}

export function NodeUpdateLine({ node }: { node: Node }) {
  const update = useAction((failure) => errorText(errorMessage(failure, `could not ask ${node.hostname} to update`)));
  const [result, setResult] = useState<string | null>(null);
  if (node.thisDevice) return null;
  const flagged = node.updateRequired || node.updateAvailable;

  const ask = () =>
    void update.run(async (live) => {
      setResult(null);
      const answer = await applyNodeUpdate(node.hostname);
      if (live()) setResult(nodeUpdateResultText(answer));
    });
  return (
    <div className="flex flex-wrap items-center gap-2 text-[12px]">
      <span style={{ color: node.updateRequired ? "var(--red)" : "var(--text-faint)" }}>{nodeVersionLine(node)}</span>
      {flagged && <SmallActionButton label={update.busy ? "Asking…" : "Update now"} disabled={update.busy} onClick={ask} />}
      {result !== null && <span className="text-text-muted">{result}</span>}
      {update.error !== null && <span className="text-red">{update.error}</span>}
    </div>
  );
}

export function NodeGpuSelection({ manager }: { manager: RemoteNodeManager }) {
  const [error, setError] = useState<string | null>(null);
  const gpus = manager.telemetry?.gpus ?? [];
  if (gpus.length === 0) return null;
  const single = gpus.length === 1;

  function choose(index: number) {
    setError(null);
    const next = nextGpuSelection(gpus, index);
    if (next === null) {
      setError("at least one GPU must stay selected");
      return;
    }
    void manager.setGpuSelection(next, setError);
  }
  return (
    <Block label="GPUs">
      <div className="flex flex-col gap-1">
        {gpus.map((gpu) => (
          <button
            key={gpu.index}
            type="button"
            disabled={single}
            aria-pressed={single ? undefined : gpu.selected}
            onClick={() => choose(gpu.index)}
            className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-[12px] enabled:hover:bg-surface"
          >
            <StatusDot on={gpu.selected} />
            <span className="min-w-0 truncate" style={{ color: gpu.selected ? "var(--text)" : "var(--text-faint)" }}>
              {`${gpu.index} · ${shortGpuName(gpu.name)}`}
            </span>
            {!gpu.selected && <span className="shrink-0 text-[11px] text-text-faint">not serving</span>}
            <span className="flex-1" />
            <span className="shrink-0 text-text-muted tabular-nums">{gpuLoadText(gpu)}</span>
          </button>
        ))}
      </div>
      {!single && (
        <p className="text-[11px] text-text-faint">
          Click a card to include or exclude it. Engines use the selected cards from their next start; anything already serving keeps
          its cards until stopped.
        </p>
      )}
      <Red text={error} />
    </Block>
  );
}

export function RemoveFromAccountBlock({ manager }: { manager: RemoteNodeManager }) {
  const host = manager.hostname;
  const [confirming, setConfirming] = useState(false);
  // Once removed the device leaves the network and this block with it; until then nothing more is sent.
  const removal = useAction();
  const remove = () =>
    void removal.run(
      async () => {
        let failure: string | null = null;
        await manager.removeFromAccount((error) => (failure = error));
        if (failure !== null) throw new Error(failure);
      },
      { hold: true },
    );
  return (
    <div className="flex flex-col gap-2 border-t pt-4">
      {confirming ? (
        <>
          <p className="text-[13px] text-text-muted">
            {`This deregisters ${host} from the coordinator and forgets its enrollment. Its downloaded models and history stay on its disk. This cannot be undone from here.`}
          </p>
          <div className="flex flex-wrap gap-2">
            <DangerButton label={`Yes, remove ${host}`} filled disabled={removal.busy} onClick={remove} />
            <button
              type="button"
              className="px-3 text-[12px] text-text-muted hover:text-text disabled:opacity-60"
              disabled={removal.busy}
              onClick={() => setConfirming(false)}
            >
              Cancel
            </button>
          </div>
        </>
      ) : (
        <div>
          <DangerButton
            label="Remove from account"
            onClick={() => {
              removal.setError(null);
              setConfirming(true);
            }}
          />
        </div>
      )}
      <Red text={removal.error} />
    </div>
  );
}
