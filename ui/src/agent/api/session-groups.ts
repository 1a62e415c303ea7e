// Pure helpers every session list uses: grouping, families, projects and labels.
import type { DirectoryModel } from "./catalog";
import { sessionKey } from "./prompted";
import type { Session, SessionDevice, SessionsOverview } from "./sessions";

export { markPrompted, sessionKey, wasPrompted } from "./prompted";

export type SessionGrouping = "device" | "project";

export const sessionGroupingKey = "quillmar.sessions.grouping";

export function readStoredGrouping(): SessionGrouping {
  try {
    return globalThis.localStorage?.getItem(sessionGroupingKey) === "project" ? "project" : "device";
  } catch {
    return "device";
  }
}

export function storeGrouping(grouping: SessionGrouping): void {
  try {
    globalThis.localStorage?.setItem(sessionGroupingKey, grouping);
  } catch {
    // The preference is a convenience; without storage it lasts for this run only.
  }
}

export function needsUser(session: Session): boolean {
  return session.state === "running" && (session.awaitingPermission || session.awaitingInput);
}

export function deviceLabel(device: Pick<SessionDevice, "thisDevice" | "node">): string {
  return device.thisDevice && device.node === "local" ? "This device" : device.node;
}

type Project = SessionDevice["projects"][number];

// A device's projects by path, built once per device record: the sidebar asks for the project of
// every session on every change, and a scan of all projects per session would not scale.
const projectIndexes = new WeakMap<SessionDevice, Map<string, Project>>();

function projectsByPath(device: SessionDevice): Map<string, Project> {
  let index = projectIndexes.get(device);
  if (!index) {
    index = new Map();
    for (const project of device.projects) if (!index.has(project.path)) index.set(project.path, project);
    projectIndexes.set(device, index);
  }
  return index;
}

export function projectOf(device: SessionDevice, session: Session): { key: string; name: string } {
  const workspace = session.workspace.replace(/[/\\]+$/, "");
  const index = projectsByPath(device);
  // The longest project path that is the workspace itself or one of its parent folders.
  let best = index.get(workspace);
  for (let end = workspace.length - 1; !best && end >= 0; end--) {
    const c = workspace[end];
    if (c === "/" || c === "\\") best = index.get(workspace.slice(0, end));
  }
  if (best) return { key: best.remote !== "" ? best.remote : `name:${best.name}`, name: best.name };
  const segment = workspace.split(/[/\\]/).filter((s) => s !== "").pop();
  return segment ? { key: `name:${segment}`, name: segment } : { key: "name:", name: "Home folder" };
}

export interface SessionEntry {
  session: Session;
  device: SessionDevice;
  deviceName: string;
  projectName: string;
  subagent: boolean;
  hasSubagents: boolean;
}

export interface SessionGroup {
  key: string;
  label: string;
  device?: SessionDevice;
  entries: SessionEntry[];
}

function timeOf(text: string): number {
  const t = Date.parse(text);
  return Number.isFinite(t) ? t : 0;
}

function familyKey(session: Session): string {
  return sessionKey(session.node, session.parentIdentifier !== "" ? session.parentIdentifier : session.identifier);
}

/** Puts each sub-agent under its parent when the parent is in the list and heads its family.
 *  An entry whose parent is itself placed under another, or whose parents form a loop, stays where
 *  it is rather than vanishing from the list. */
export function orderFamilies(entries: SessionEntry[]): SessionEntry[] {
  const byKey = new Map<string, SessionEntry>();
  for (const entry of entries) {
    const key = sessionKey(entry.session.node, entry.session.identifier);
    if (!byKey.has(key)) byKey.set(key, entry);
  }
  const parentOf = (entry: SessionEntry) =>
    entry.session.parentIdentifier === "" ? undefined : byKey.get(sessionKey(entry.session.node, entry.session.parentIdentifier));
  const headOf = (entry: SessionEntry) => {
    const parent = parentOf(entry);
    return parent !== undefined && parent !== entry && parentOf(parent) === undefined ? parent : undefined;
  };
  const children = new Map<SessionEntry, SessionEntry[]>();
  for (const entry of entries) {
    const head = headOf(entry);
    if (head === undefined) continue;
    const list = children.get(head);
    if (list) list.push(entry);
    else children.set(head, [entry]);
  }
  const out: SessionEntry[] = [];
  for (const entry of entries) {
    if (headOf(entry) !== undefined) continue;
    out.push(entry);
    const family = children.get(entry);
    if (!family) continue;
    const started = new Map(family.map((child) => [child, timeOf(child.session.startedAt)]));
    family.sort((a, b) => started.get(a)! - started.get(b)!);
    for (const child of family) out.push({ ...child, subagent: true });
  }
  return out;
}

export function groupSessions(overview: SessionsOverview | null, grouping: SessionGrouping): SessionGroup[] {
  if (!overview) return [];
  const entries: SessionEntry[] = [];
  const groupKeys = new Map<SessionEntry, string>();
  for (const device of overview.devices) {
    const parents = new Set(device.sessions.map((s) => s.parentIdentifier));
    for (const session of device.sessions) {
      const project = projectOf(device, session);
      const entry: SessionEntry = {
        session,
        device,
        deviceName: deviceLabel(device),
        projectName: project.name,
        subagent: false,
        hasSubagents: parents.has(session.identifier),
      };
      entries.push(entry);
      groupKeys.set(entry, grouping === "device" ? device.node : project.key);
    }
  }

  const groups: SessionGroup[] = [];
  const byKey = new Map<string, SessionGroup>();
  for (const entry of entries) {
    const key = groupKeys.get(entry)!;
    let group = byKey.get(key);
    if (!group) {
      group =
        grouping === "device"
          ? { key, label: entry.deviceName, device: entry.device, entries: [] }
          : { key, label: entry.projectName, entries: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    group.entries.push(entry);
  }

  const needyFamilies = new Set(entries.filter((e) => needsUser(e.session)).map((e) => familyKey(e.session)));
  const order = new Map(
    entries.map((e) => [
      e.session,
      { needy: needyFamilies.has(familyKey(e.session)), running: e.session.state === "running", started: timeOf(e.session.startedAt) },
    ]),
  );
  for (const group of groups) {
    const sorted = group.entries.slice().sort((a, b) => {
      const x = order.get(a.session)!;
      const y = order.get(b.session)!;
      return Number(y.needy) - Number(x.needy) || Number(y.running) - Number(x.running) || y.started - x.started;
    });
    group.entries = orderFamilies(sorted);
  }

  const summary = new Map(
    groups.map((g) => [
      g,
      {
        needy: g.entries.some((e) => needsUser(e.session)),
        latest: g.entries.reduce((latest, e) => Math.max(latest, order.get(e.session)!.started), 0),
      },
    ]),
  );
  return groups.sort((a, b) => {
    const needy = Number(summary.get(b)!.needy) - Number(summary.get(a)!.needy);
    if (needy !== 0) return needy;
    if (grouping === "device") {
      const here = Number(b.device?.thisDevice ?? false) - Number(a.device?.thisDevice ?? false);
      if (here !== 0) return here;
      return a.label.localeCompare(b.label);
    }
    return summary.get(b)!.latest - summary.get(a)!.latest;
  });
}

export function sessionFamily(overview: SessionsOverview | null, node: string, identifier: string): Session[] {
  const device = overview?.devices.find((d) => d.node === node);
  if (!device) return [];
  const named = device.sessions.find((s) => s.identifier === identifier);
  if (!named) return [];
  const top = named.parentIdentifier !== "" ? named.parentIdentifier : named.identifier;
  const topSession = device.sessions.find((s) => s.identifier === top);
  const children = device.sessions
    .filter((s) => s.parentIdentifier === top && (s.state === "running" || s.identifier === identifier))
    .sort((a, b) => timeOf(a.startedAt) - timeOf(b.startedAt));
  return topSession ? [topSession, ...children] : children;
}

export interface ChatModelChoice {
  model: DirectoryModel;
  name: string;
  runtimeDisplayName: string;
  serving: boolean;
  starts: boolean;
  cloud: boolean;
  unavailable: string;
}

export function chatModelsFor(
  models: DirectoryModel[],
  agent: string,
  node: string,
  startsModels: boolean,
  startsRuntimes: boolean,
): ChatModelChoice[] {
  const ranked: { choice: ChatModelChoice; rank: number }[] = [];
  for (const model of models) {
    if (model.modality !== "chat" || !model.worksWith.includes(agent)) continue;
    const here = model.node === node || (node === "local" && model.thisDevice);
    const allowed = model.runtime === "llamacpp" ? startsModels : startsRuntimes;
    const canStart = allowed && model.state === "installed" && model.online && here;
    const serves = model.state === "serving" && model.online;
    if (!serves && !canStart && model.state !== "installed") continue;
    const place = model.computer !== "" ? model.computer : model.node;
    let note = "";
    if (model.localOnly && !here) note = `not shared by ${place} — share its runtime there`;
    else if (!serves && !canStart) note = model.online ? `not serving on ${place} — start it there` : `${place} is offline`;
    const rank = serves && here ? 0 : serves ? 1 : canStart ? 2 : 3;
    ranked.push({
      rank: note !== "" ? 3 : rank,
      choice: {
        model,
        name: model.name,
        runtimeDisplayName: model.runtimeDisplayName,
        serving: serves,
        starts: canStart && !serves,
        cloud: model.cloud,
        unavailable: note,
      },
    });
  }
  return ranked
    .sort((a, b) => a.rank - b.rank || a.choice.name.localeCompare(b.choice.name))
    .map((r) => r.choice);
}

export function repositoryNameOf(address: string): string {
  let text = address.trim().replace(/\/+$/, "");
  if (/^[A-Za-z0-9_.-]+@[A-Za-z0-9_.-]+:/.test(text)) text = text.slice(text.indexOf(":") + 1);
  const last = text.split("/").pop() ?? "";
  return last.replace(/\.git$/, "");
}
