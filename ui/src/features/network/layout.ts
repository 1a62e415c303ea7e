import type { DirectoryModel } from "@/agent/api/catalog";
import type { Capability, Node } from "@/agent/api/fleet";
import { ageText, shortModelName } from "@/look/display";

export const mapWidth = 800;
export const mapHeight = 560;
export const mapCentre = { x: 400, y: 270 };
export const mapRadii = { x: 300, y: 195 };
export const nodeSize = 52;
export const thisNodeSize = 60;
export const packetCount = 7;
/** The map draws this device and at most this many others; the list shows every device. Past a
 *  few dozen the names overlap anyway, and each drawn device costs a dozen SVG elements. */
export const mapDeviceLimit = 48;
/** Host names and status lines on the map are cut to this many characters. */
export const drawnTextLength = 32;
/** Texts from other devices in the list and in tooltips are cut to this many characters: the list
 *  cuts them visually much earlier, and a longer text only costs layout time. */
export const listedTextLength = 256;

/** `text` cut to at most `max` characters (UTF-16 code units, never half of a surrogate pair),
 *  ending in "…" when it was cut. Texts from other devices can be of any length. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max - 1;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}

export interface DeviceEntry {
  node: Node;
  group: string;
  serving: string;
}

export interface ServedItem {
  key: string;
  label: string;
  modality: string;
  runtime: string;
  capability: Capability | null;
}

export interface PlacedDevice extends DeviceEntry {
  x: number;
  y: number;
}

export interface GroupLabel {
  group: string;
  x: number;
  y: number;
  anchor: "start" | "middle" | "end";
}

export interface Link {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

/** How far below a device's square its name and status line reach. */
export const labelDepth = 42;

/** The half size of a device's square: this device's is larger. */
export function halfSize(device: PlacedDevice): number {
  return (device.node.thisDevice ? thisNodeSize : nodeSize) / 2;
}

/** How far along `dx, dy` (as a share of it) a line from a device's centre leaves its box: the
 *  square and, under it, the lines of text. */
function exitShare(half: number, dx: number, dy: number): number {
  const across = dx === 0 ? Infinity : half / Math.abs(dx);
  const down = dy === 0 ? Infinity : (dy > 0 ? half + labelDepth : half) / Math.abs(dy);
  return Math.min(across, down);
}

/** The part of the line between two devices that runs outside both of their boxes, so that it
 *  never crosses a device's name; null when the boxes leave no room between them. */
export function linkBetween(from: PlacedDevice, to: PlacedDevice): Link | null {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  const start = exitShare(halfSize(from), dx, dy);
  const end = 1 - exitShare(halfSize(to), -dx, -dy);
  if (start >= end) return null;
  return {
    x1: round2(from.x + dx * start),
    y1: round2(from.y + dy * start),
    x2: round2(from.x + dx * end),
    y2: round2(from.y + dy * end),
  };
}

export type NetworkView = "map" | "list";
export const networkViewKey = "quillmar.network.view";

export function readNetworkView(): NetworkView {
  try {
    return globalThis.localStorage?.getItem(networkViewKey) === "list" ? "list" : "map";
  } catch {
    return "map";
  }
}

export function storeNetworkView(view: NetworkView): void {
  try {
    globalThis.localStorage?.setItem(networkViewKey, view);
  } catch {
    // Without storage the choice lasts for this run only.
  }
}

export function servingOn(host: string, capabilities: Capability[], models: DirectoryModel[]): ServedItem[] {
  const items: ServedItem[] = capabilities
    .filter((c) => c.node === host && (c.state === undefined || c.state === "serving"))
    .map(capabilityItem);
  const served = new Set(items.map((item) => item.key));
  for (const model of models) {
    if (model.node === host && modelServes(model) && !served.has(model.model)) items.push(modelItem(model));
  }
  return items;
}

const capabilityItem = (c: Capability): ServedItem => ({
  key: c.identifier,
  label: shortModelName(c.identifier),
  modality: c.modality,
  runtime: "",
  capability: c,
});

const modelItem = (model: DirectoryModel): ServedItem => ({
  key: model.name,
  label: shortModelName(model.model),
  modality: model.modality,
  runtime: model.runtimeDisplayName,
  capability: null,
});

const modelServes = (model: DirectoryModel) => model.state === "serving" && !model.cloud;

/** What `servingOn` gives for every host at once, in one pass over the capabilities and the
 *  models: a screen that asks for each of many devices stays linear. */
export function servingByHost(capabilities: Capability[], models: DirectoryModel[]): Map<string, ServedItem[]> {
  const byHost = new Map<string, ServedItem[]>();
  const served = new Map<string, Set<string>>();
  for (const c of capabilities) {
    if (c.state !== undefined && c.state !== "serving") continue;
    const item = capabilityItem(c);
    const items = byHost.get(c.node);
    if (items) items.push(item);
    else byHost.set(c.node, [item]);
    const keys = served.get(c.node);
    if (keys) keys.add(item.key);
    else served.set(c.node, new Set([item.key]));
  }
  for (const model of models) {
    if (!modelServes(model) || served.get(model.node)?.has(model.model)) continue;
    const items = byHost.get(model.node);
    if (items) items.push(modelItem(model));
    else byHost.set(model.node, [modelItem(model)]);
  }
  return byHost;
}

const noItems: ServedItem[] = [];

/** The items served on `host` in an index made by `servingByHost`. */
export const servedOn = (index: Map<string, ServedItem[]>, host: string): ServedItem[] => index.get(host) ?? noItems;

function servingSummary(items: ServedItem[]): string {
  if (items.length === 0) return "";
  if (items.length === 1) return items[0]!.label;
  return `${items.length} models`;
}

const byName = new Intl.Collator();

export function deviceEntries(
  nodes: Node[],
  capabilities: Capability[],
  models: DirectoryModel[],
  index: Map<string, ServedItem[]> = servingByHost(capabilities, models),
): DeviceEntry[] {
  const sorted = [...nodes].sort(
    (a, b) =>
      Number(b.thisDevice) - Number(a.thisDevice) ||
      Number(b.online) - Number(a.online) ||
      byName.compare(a.hostname, b.hostname),
  );
  return sorted.map((node) => ({
    node,
    group: node.badge !== undefined && node.badge !== "" ? node.badge : "Mine",
    serving: servingSummary(servedOn(index, node.hostname)),
  }));
}

const round2 = (value: number) => Math.round(value * 100) / 100;

export function layoutNetworkMap(entries: DeviceEntry[]): { placed: PlacedDevice[]; labels: GroupLabel[] } {
  if (entries.length === 0) return { placed: [], labels: [] };
  const centre = entries.find((e) => e.node.thisDevice) ?? entries[0]!;
  const placed: PlacedDevice[] = [{ ...centre, ...mapCentre }];

  const groups = new Map<string, DeviceEntry[]>();
  for (const entry of entries) {
    if (entry === centre) continue;
    const members = groups.get(entry.group);
    if (members) members.push(entry);
    else groups.set(entry.group, [entry]);
  }
  const others = [...groups.values()].flat();
  if (others.length === 0) return { placed, labels: [] };

  const several = groups.size > 1;
  const total = others.length + (several ? groups.size : 0);
  const crowded = others.length > 12;
  const labels: GroupLabel[] = [];
  let slot = 0;
  let k = 0;
  let first = true;
  for (const [group, members] of groups) {
    if (several) slot += first ? 0.5 : 1;
    first = false;
    let sumSin = 0;
    let sumCos = 0;
    for (const entry of members) {
      const angle = -Math.PI / 2 + (slot / total) * 2 * Math.PI;
      slot += 1;
      const scale = crowded ? (k % 2 === 1 ? 1.22 : 0.82) : 1;
      placed.push({
        ...entry,
        x: round2(mapCentre.x + Math.cos(angle) * mapRadii.x * scale),
        y: round2(mapCentre.y + Math.sin(angle) * mapRadii.y * scale),
      });
      sumSin += Math.sin(angle);
      sumCos += Math.cos(angle);
      k += 1;
    }
    if (several) {
      const theta = Math.atan2(sumSin, sumCos);
      const x = mapCentre.x + Math.cos(theta) * 340 * (crowded ? 1.22 : 1);
      const y = mapCentre.y + Math.sin(theta) * 257 * (crowded ? 1.15 : 1);
      const cos = Math.cos(theta);
      labels.push({
        group,
        x: round2(Math.min(792, Math.max(8, x))),
        y: round2(Math.min(554, Math.max(14, y))),
        anchor: cos > 0.35 ? "start" : cos < -0.35 ? "end" : "middle",
      });
    }
  }
  return { placed, labels };
}

export type DeviceKind = "phone" | "laptop" | "server" | "desktop";

const kindPatterns: [DeviceKind, RegExp][] = [
  ["phone", /iphone|ipad|android|pixel|galaxy|phone/],
  ["laptop", /macbook|\bmba\b|\bmbp\b|mba-|mbp-|laptop|thinkpad|xps|notebook/],
  ["server", /server|nas|pi\b|raspberry|box|vps|node/],
];

export function deviceKind(hostname: string): DeviceKind {
  const name = hostname.toLowerCase();
  return kindPatterns.find(([, pattern]) => pattern.test(name))?.[0] ?? "desktop";
}

export function offlineText(node: Pick<Node, "lastSeen">, now: number = Date.now()): string {
  if (node.lastSeen === undefined) return "offline";
  const seen = new Date(node.lastSeen);
  if (Number.isNaN(seen.getTime())) return "offline";
  return `offline · last seen ${ageText(seen, now)}`;
}
