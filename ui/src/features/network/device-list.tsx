import type { NodeProfile } from "@/agent/api/fleet";
import { Pill } from "@/kit/pieces";
import { VirtualList } from "@/kit/virtual-list";
import { cn } from "@/look/cn";
import { shortGpuName } from "@/look/display";
import { cutText, listedTextLength, offlineText, servedOn, type DeviceEntry, type ServedItem } from "./layout";

export interface DeviceListProps {
  devices: DeviceEntry[];
  profiles: Record<string, NodeProfile>;
  /** What each host serves (`servingByHost`). */
  served: Map<string, ServedItem[]>;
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

/** Texts from other devices are cut before they are laid out; the row cuts them visually anyway. */
const listed = (text: string) => cutText(text, listedTextLength);

function DeviceRow({ device, gpu, served, first, onOpen }: { device: DeviceEntry; gpu: string; served: ServedItem[]; first: boolean; onOpen: () => void }) {
  const { node } = device;
  const detail = node.online ? (gpu !== "" ? shortGpuName(gpu) : "online") : offlineText(node);
  const name = listed(node.hostname);
  return (
    <div role="listitem" className={cn(!first && "border-t")}>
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
            <span className="truncate text-[14px] font-medium" title={name}>
              {name}
            </span>
            {node.thisDevice && <span className="shrink-0 text-[11px] text-text-faint">this device</span>}
          </span>
          <span className="truncate text-[11px] text-text-faint">{listed(detail)}</span>
        </span>
        <span className="min-w-0 flex-1 truncate text-[12px] text-text-muted">
          {served.length > 0 ? listed(served.map((item) => item.label).join(", ")) : "—"}
        </span>
        {node.updateRequired ? (
          <Pill text="update required" color="#F87171" />
        ) : node.updateAvailable ? (
          <Pill text="update" color="#FBBF24" />
        ) : null}
        <span className="w-16 shrink-0 truncate text-right text-[11px] text-text-faint">
          {node.daemonVersion !== "" ? listed(`v${node.daemonVersion}`) : ""}
        </span>
      </button>
    </div>
  );
}

export function DeviceList({ devices, profiles, served, thisGpu, onOpen }: DeviceListProps) {
  return (
    <div className="flex flex-col gap-6">
      {groupsOf(devices).map(([group, members]) => (
        <section key={group} aria-label={group} className="flex flex-col gap-2">
          <h2 className="truncate text-[12px] font-medium tracking-wider text-text-faint uppercase">{listed(group)}</h2>
          <VirtualList
            role="list"
            className="overflow-hidden rounded-xl border bg-surface"
            items={members}
            itemKey={(device) => device.node.hostname}
            estimateSize={61}
            renderItem={(device, index) => {
              const host = device.node.hostname;
              const gpu = device.node.thisDevice ? thisGpu : (profiles[host]?.gpuName ?? "");
              return <DeviceRow device={device} gpu={gpu} served={servedOn(served, host)} first={index === 0} onOpen={() => onOpen(host)} />;
            }}
          />
        </section>
      ))}
    </div>
  );
}
