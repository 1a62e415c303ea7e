import type { DirectoryModel } from "@/agent/api/catalog";
import type { Capability, NodeProfile } from "@/agent/api/fleet";
import { Pill } from "@/kit/pieces";
import { shortGpuName } from "@/look/display";
import { offlineText, servingOn, type DeviceEntry } from "./layout";

export interface DeviceListProps {
  devices: DeviceEntry[];
  profiles: Record<string, NodeProfile>;
  capabilities: Capability[];
  models: DirectoryModel[];
  thisGpu: string;
  onOpen: (hostname: string) => void;
}

function groupsOf(devices: DeviceEntry[]): [string, DeviceEntry[]][] {
  const groups = new Map<string, DeviceEntry[]>();
  for (const device of devices) {
    const members = groups.get(device.group);
    if (members) members.push(device);
    else groups.set(device.group, [device]);
  }
  return [...groups];
}

function DeviceRow({ device, gpu, served, onOpen }: { device: DeviceEntry; gpu: string; served: string[]; onOpen: () => void }) {
  const { node } = device;
  const detail = node.online ? (gpu !== "" ? shortGpuName(gpu) : "online") : offlineText(node);
  return (
    <li>
      <button
        type="button"
        onClick={onOpen}
        className="flex w-full items-center gap-4 px-4 py-3 text-left hover:bg-surface-raised"
      >
        <span
          aria-hidden
          className="size-2.5 shrink-0 rounded-full"
          style={{ background: node.online ? "var(--online)" : "var(--text-faint)" }}
        />
        <span className="flex w-48 shrink-0 flex-col">
          <span className="flex min-w-0 items-baseline gap-1.5">
            <span className="truncate text-[14px] font-medium">{node.hostname}</span>
            {node.thisDevice && <span className="shrink-0 text-[11px] text-text-faint">this device</span>}
          </span>
          <span className="truncate text-[11px] text-text-faint">{detail}</span>
        </span>
        <span className="min-w-0 flex-1 truncate text-[12px] text-text-muted">
          {served.length > 0 ? served.join(", ") : "—"}
        </span>
        {node.updateRequired ? (
          <Pill text="update required" color="#F87171" />
        ) : node.updateAvailable ? (
          <Pill text="update" color="#FBBF24" />
        ) : null}
        <span className="w-16 shrink-0 text-right text-[11px] text-text-faint">
          {node.daemonVersion !== "" ? `v${node.daemonVersion}` : ""}
        </span>
      </button>
    </li>
  );
}

export function DeviceList({ devices, profiles, capabilities, models, thisGpu, onOpen }: DeviceListProps) {
  return (
    <div className="flex flex-col gap-6">
      {groupsOf(devices).map(([group, members]) => (
        <section key={group} aria-label={group} className="flex flex-col gap-2">
          <h2 className="text-[12px] font-medium tracking-wider text-text-faint uppercase">{group}</h2>
          <ul className="divide-y overflow-hidden rounded-xl border bg-surface">
            {members.map((device) => {
              const host = device.node.hostname;
              const gpu = device.node.thisDevice ? thisGpu : (profiles[host]?.gpuName ?? "");
              const served = servingOn(host, capabilities, models).map((item) => item.label);
              return <DeviceRow key={host} device={device} gpu={gpu} served={served} onOpen={() => onOpen(host)} />;
            })}
          </ul>
        </section>
      ))}
    </div>
  );
}
