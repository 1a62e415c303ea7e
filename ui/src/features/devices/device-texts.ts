// What the device screen says, worked out from the records alone.
import type { Runtime } from "@/agent/api/catalog";
import type { Node, NodeProfile, UpdateState } from "@/agent/api/fleet";
import type { GpuReading, Inventory, Telemetry } from "@/agent/api/local-models";
import { offlineText } from "@/features/network";
import { gibibyteSize, shortGpuName } from "@/look/display";

export function deviceDescription(node: Node, profile: NodeProfile | undefined, reading: Telemetry | null): string {
  const kind = node.badge !== undefined && node.badge !== "Mine" ? node.badge : node.thisDevice ? "this device" : "Mine";
  const gpu = profile?.gpuName || reading?.gpus[0]?.name || "";
  return [
    kind,
    node.online ? "online" : offlineText(node),
    node.daemonVersion !== "" ? `v${node.daemonVersion}` : "",
    gpu !== "" ? shortGpuName(gpu) : "",
  ]
    .filter((part) => part !== "")
    .join(" · ");
}

export interface ReadingCardText {
  label: string;
  value: string;
  detail: string;
  series: number[];
}

const percent = (value: number) => `${Math.round(value)}%`;

export function readingCards(reading: Telemetry | null, week: Telemetry | null): ReadingCardText[] {
  const system = reading?.system ?? null;
  const gpus = reading?.gpus ?? [];
  const history = week?.history ?? [];
  const memoryTotal = system?.memoryTotalBytes ?? 0;
  const memoryUsed = system?.memoryUsedBytes ?? 0;
  const cores = system?.cpuCores ?? 0;
  const vramUsed = gpus.reduce((sum, gpu) => sum + gpu.memoryUsedGigabytes, 0);
  const vramTotal = gpus.reduce((sum, gpu) => sum + gpu.memoryTotalGigabytes, 0);
  const gpuLoad = gpus.length > 0 ? gpus.reduce((sum, gpu) => sum + gpu.utilizationPercent, 0) / gpus.length : 0;
  return [
    {
      label: "Processor",
      value: system ? percent(system.cpuUtilizationPercent) : "—",
      detail: cores > 0 ? `${cores} cores` : "not reported by this version",
      series: history.map((point) => point.cpuPercent),
    },
    {
      label: "Memory",
      value: memoryTotal > 0 ? percent((100 * memoryUsed) / memoryTotal) : "—",
      detail: memoryTotal > 0 ? `${gibibyteSize(memoryUsed)} of ${gibibyteSize(memoryTotal)}` : "not reported by this version",
      series: history.map((point) => point.memoryPercent),
    },
    {
      label: "Graphics",
      value: gpus.length > 0 ? percent(gpuLoad) : "—",
      detail: gpus.length === 0 ? "no graphics card reported" : gpus.length === 1 ? shortGpuName(gpus[0]!.name) : `${gpus.length} cards`,
      series: history.map((point) => point.gpuPercent ?? 0),
    },
    {
      label: "Video memory",
      value: vramTotal > 0 ? percent((100 * vramUsed) / vramTotal) : "—",
      detail: vramTotal > 0 ? `${vramUsed.toFixed(1)} of ${vramTotal.toFixed(0)} GB` : "—",
      series: history.map((point) => point.vramPercent ?? 0),
    },
  ];
}

/** The sparkline's points in its 200 × 40 box, or null when there are too few values to draw. */
export function sparklinePoints(values: number[]): string | null {
  if (values.length < 2) return null;
  const last = values.length - 1;
  return values
    .map((value, i) => {
      const x = (i / last) * 200;
      const y = 40 - (Math.min(100, Math.max(0, value)) / 100) * 40;
      return `${x.toFixed(1)},${y.toFixed(1)}`;
    })
    .join(" ");
}

export function requestBarHeight(requests: number, largest: number): number {
  return Math.max(2, (64 * requests) / Math.max(1, largest));
}

export function weekdayLabel(day: string): string {
  const date = new Date(`${day}T12:00:00`);
  return Number.isNaN(date.getTime()) ? day : date.toLocaleDateString(undefined, { weekday: "short" });
}

export function remoteUpdateText(answer: UpdateState, host: string): string {
  if (answer.managedBy === "") return "Installing — it restarts on its own";
  switch (answer.appPhase) {
    case "downloading":
      return `Quillmar on ${host} is downloading the update`;
    case "ready":
      return `Installed — Quillmar on ${host} is restarting`;
    case "failed":
      return `Quillmar on ${host} could not update: ${answer.appError}`;
    case "checking":
      return `Quillmar on ${host} is checking for the update`;
    default:
      return `Asked — Quillmar on ${host} updates when its app is open`;
  }
}

export function nodeUpdateResultText(answer: UpdateState): string {
  if (!answer.available) return "already on the newest published release";
  const target = answer.latest === "" ? "the newest release" : `v${answer.latest}`;
  return answer.requested
    ? `the app there installs ${target} and relaunches — when it next opens, if it is quit`
    : `installing ${target} — it restarts on its own`;
}

export function nodeVersionLine(node: Node): string {
  const version = node.daemonVersion === "" ? "daemon version unknown" : `daemon v${node.daemonVersion}`;
  if (node.updateRequired) return `${version} · below the fleet's minimum — it updates itself as soon as it can`;
  if (node.updateAvailable) return `${version} · a newer release is published`;
  return version;
}

export interface RuntimeRow {
  name: string;
  displayName: string;
  running: boolean;
  canStart: boolean;
  canStop: boolean;
}

export function thisDeviceRuntimeRows(runtimes: Runtime[]): RuntimeRow[] {
  return runtimes
    .filter((r) => r.installed && (r.canStart || r.canStop || r.reachable))
    .map((r) => ({ name: r.name, displayName: r.displayName, running: r.reachable, canStart: r.canStart && !r.startNeedsModel, canStop: r.canStop }));
}

export function otherDeviceRuntimeRows(profile: NodeProfile | undefined): RuntimeRow[] {
  return (profile?.runtimes ?? [])
    .filter((r) => r.installed)
    .map((r) => ({ name: r.name, displayName: r.displayName || r.name, running: r.reachable, canStart: true, canStop: true }));
}

/** The selection after a click on one card: null when it would leave no card serving. */
export function nextGpuSelection(gpus: GpuReading[], index: number): number[] | null {
  const selected = gpus.filter((gpu) => gpu.selected).map((gpu) => gpu.index);
  const next = selected.includes(index) ? selected.filter((i) => i !== index) : [...selected, index];
  if (next.length === 0) return null;
  // Every card selected is said with the empty list: the device then uses whatever cards it has.
  if (gpus.every((gpu) => next.includes(gpu.index))) return [];
  return next.sort((a, b) => a - b);
}

export function gpuLoadText(gpu: GpuReading): string {
  const temperature = gpu.temperatureCelsius !== null ? ` · ${Math.trunc(gpu.temperatureCelsius)}°C` : "";
  return `${gpu.memoryUsedGigabytes.toFixed(1)} / ${gpu.memoryTotalGigabytes.toFixed(1)} GB · ${Math.trunc(gpu.utilizationPercent)}%${temperature}`;
}

export interface LooseEntry {
  modality: string;
  name: string;
  sizeBytes: number;
}

/** Loose files gathered by modality and top folder, their sizes added up. */
export function looseEntries(inventory: Inventory): LooseEntry[] {
  const files = inventory.groups.length > 0 ? inventory.ungrouped : inventory.models;
  const entries = new Map<string, LooseEntry>();
  for (const file of files) {
    const name = file.fileName.split("/")[0]!;
    const key = `${file.modality}\n${name}`;
    const entry = entries.get(key);
    if (entry) entry.sizeBytes += file.sizeBytes;
    else entries.set(key, { modality: file.modality, name, sizeBytes: file.sizeBytes });
  }
  return [...entries.values()];
}
