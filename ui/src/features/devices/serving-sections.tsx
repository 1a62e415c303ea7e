import { useEffect, useState } from "react";
import { startRuntime, stopRuntime } from "@/agent/api/catalog";
import type { Node } from "@/agent/api/fleet";
import { startNodeRuntime, stopNodeRuntime } from "@/agent/api/local-models";
import { errorMessage } from "@/agent/errors";
import type { ServedItem } from "@/features/network";
import { Button, Pill } from "@/kit";
import { errorText } from "@/look/error-text";
import { modalityLabel } from "@/look/display";
import { useAppStore } from "@/store";
import { otherDeviceRuntimeRows, thisDeviceRuntimeRows, type RuntimeRow } from "./device-texts";
import { DeviceSection, StatusDot } from "./layout-pieces";

const modalityColour = "#34D399";

/** The device's runtimes, with Start and Stop while it is online. */
export function DeviceRuntimesSection({ node }: { node: Node }) {
  const runtimes = useAppStore((s) => s.runtimes);
  const profile = useAppStore((s) => s.profiles[node.hostname]);
  const loadRuntimes = useAppStore((s) => s.loadRuntimes);
  const [underWay, setUnderWay] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (node.thisDevice) void loadRuntimes();
  }, [node.thisDevice, loadRuntimes]);

  const rows = node.thisDevice ? thisDeviceRuntimeRows(runtimes) : otherDeviceRuntimeRows(profile);
  if (rows.length === 0) return null;

  async function toggle(row: RuntimeRow) {
    setUnderWay(row.name);
    setError(null);
    try {
      if (node.thisDevice) {
        await (row.running ? stopRuntime(row.name) : startRuntime(row.name));
        await loadRuntimes();
      } else {
        // Another device's runtimes come back changed through the fleet feed.
        await (row.running ? stopNodeRuntime(node.hostname, row.name) : startNodeRuntime(node.hostname, row.name));
      }
    } catch (failure) {
      setError(errorText(errorMessage(failure, "the runtime did not answer")));
    } finally {
      setUnderWay(null);
    }
  }

  return (
    <div className="flex flex-col gap-2">
      <DeviceSection title="Runtimes">
        {rows.map((row) => {
          const action = row.running ? (row.canStop ? "Stop" : null) : row.canStart ? "Start" : null;
          return (
            <div key={row.name} className="flex items-center gap-3 px-4 py-2.5">
              <StatusDot on={row.running} />
              <span className="min-w-0 flex-1 truncate text-[13px]">{row.displayName}</span>
              <span className="text-[12px] text-text-muted">{row.running ? "running" : "stopped"}</span>
              {node.online && action !== null && (
                <Button size="xs" variant="outline" disabled={underWay === row.name} onClick={() => void toggle(row)}>
                  {action}
                </Button>
              )}
            </div>
          );
        })}
      </DeviceSection>
      {error !== null && <p className="text-[12px] text-red">{error}</p>}
    </div>
  );
}

/** What serves on the device now, each with Stop where it can be stopped. */
export function RunningModelsSection({ node, entries }: { node: Node; entries: ServedItem[] }) {
  const stopServingOn = useAppStore((s) => s.stopServingOn);
  const [stopping, setStopping] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  function stop(entry: ServedItem) {
    const capability = entry.capability!;
    setStopping(entry.key);
    void stopServingOn(capability.node, capability.modality, (failure) => {
      setStopping(null);
      setError(failure === null ? null : errorText(failure));
    });
  }

  return (
    <div className="flex flex-col gap-2">
      <DeviceSection title="Running models">
        {entries.length === 0 ? (
          <p className="px-4 py-3 text-[13px] text-text-muted">{`Nothing is serving on ${node.hostname}.`}</p>
        ) : (
          entries.map((entry) => (
            <div key={entry.key} className="flex items-center gap-3 px-4 py-2.5">
              <StatusDot on />
              <span className="min-w-0 flex-1 truncate text-[13px]" title={entry.label}>
                {entry.label}
                {entry.runtime !== "" && <span className="ml-1.5 text-[11px] text-text-faint">{`in ${entry.runtime}`}</span>}
              </span>
              {entry.modality !== "" && <Pill text={modalityLabel(entry.modality)} color={modalityColour} />}
              {entry.capability?.canStop && node.online && (
                <Button size="xs" variant="outline" disabled={stopping === entry.key} onClick={() => stop(entry)}>
                  {stopping === entry.key ? "Stopping…" : "Stop"}
                </Button>
              )}
            </div>
          ))
        )}
      </DeviceSection>
      {error !== null && <p className="text-[12px] text-red">{error}</p>}
    </div>
  );
}
