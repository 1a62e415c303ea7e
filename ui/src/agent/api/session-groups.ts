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
type ProjectName = { key: string; name: string };

// A device's projects by path, and the project of each workspace asked for, kept once per device
// record: the sidebar asks for the project of every session on every change, and a scan of all
// projects per session would not scale.
const projectIndexes = new WeakMap<SessionDevice, { byPath: Map<string, Project>; byWorkspace: Map<string, ProjectName> }>();

function projectIndexOf(device: SessionDevice) {
  let index = projectIndexes.get(device);
  if (!index) {
    const byPath = new Map<string, Project>();
    for (const project of device.projects) if (!byPath.has(project.path)) byPath.set(project.path, project);
    index = { byPath, byWorkspace: new Map() };
    projectIndexes.set(device, index);
  }
  return index;
}

export function projectOf(device: SessionDevice, session: Session): ProjectName {
  const index = projectIndexOf(device);
  let found = index.byWorkspace.get(session.workspace);
  if (!found) {
    found = findProject(index.byPath, session.workspace.replace(/[/\\]+$/, ""));
    index.byWorkspace.set(session.workspace, found);
  }
  return found;
}

function findProject(byPath: Map<string, Project>, workspace: string): ProjectName {
  // The longest project path that is the workspace itself or one of its parent folders.
  let best = byPath.get(workspace);
  for (let end = workspace.length - 1; !best && end >= 0; end--) {
    const c = workspace[end];
    if (c === "/" || c === "\\") best = byPath.get(workspace.slice(0, end));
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
  const byNode = new Map<string, Map<string, number>>();
  entries.forEach((entry, index) => {
    let identifiers = byNode.get(entry.session.node);
    if (!identifiers) byNode.set(entry.session.node, (identifiers = new Map()));
    if (!identifiers.has(entry.session.identifier)) identifiers.set(entry.session.identifier, index);
  });
  const parents = entries.map((entry) =>
    entry.session.parentIdentifier === "" ? -1 : (byNode.get(entry.session.node)?.get(entry.session.parentIdentifier) ?? -1),
  );
  // The entry each one goes under, or -1 for an entry that stays in its place.
  const heads = parents.map((parent, index) => (parent !== -1 && parent !== index && parents[parent] === -1 ? parent : -1));
  const children = new Map<number, number[]>();
  heads.forEach((head, index) => {
    if (head === -1) return;
    const family = children.get(head);
    if (family) family.push(index);
    else children.set(head, [index]);
  });
  const out: SessionEntry[] = [];
  entries.forEach((entry, index) => {
    if (heads[index] !== -1) return;
    out.push(entry);
    const family = children.get(index);
    if (!family) return;
    const started = family.map((child) => timeOf(entries[child]!.session.startedAt));
    const order = family.map((_, i) => i).sort((x, y) => started[x]! - started[y]!);
    for (const i of order) out.push({ ...entries[family[i]!]!, subagent: true });
  });
  return out;
}

interface Ranked {
  entry: SessionEntry;
  group: string;
  needy: boolean;
  running: boolean;
  started: number;
}

// The last grouping of each overview: the sidebar's list, its header and the sessions screen all
// group the same overview, which changes only when the agent sends a new one.
const groupings = new WeakMap<SessionsOverview, Partial<Record<SessionGrouping, SessionGroup[]>>>();

/** The overview's sessions in groups, in the order the lists show them. The answer is shared by
 *  every caller of the same overview and grouping: read it, never change it. */
export function groupSessions(overview: SessionsOverview | null, grouping: SessionGrouping): SessionGroup[] {
  if (!overview) return [];
  let known = groupings.get(overview);
  if (!known) groupings.set(overview, (known = {}));
  return (known[grouping] ??= groupAnew(overview, grouping));
}

function groupAnew(overview: SessionsOverview, grouping: SessionGrouping): SessionGroup[] {
  const ranked: Ranked[] = [];
  for (const device of overview.devices) {
    const parents = new Set(device.sessions.map((s) => s.parentIdentifier));
    const deviceName = deviceLabel(device);
    for (const session of device.sessions) {
      const project = projectOf(device, session);
      ranked.push({
        entry: { session, device, deviceName, projectName: project.name, subagent: false, hasSubagents: parents.has(session.identifier) },
        group: grouping === "device" ? device.node : project.key,
        needy: false,
        running: session.state === "running",
        started: timeOf(session.startedAt),
      });
    }
  }
  const needyFamilies = new Set(ranked.filter((r) => needsUser(r.entry.session)).map((r) => familyKey(r.entry.session)));
  if (needyFamilies.size > 0) for (const r of ranked) r.needy = needyFamilies.has(familyKey(r.entry.session));

  const groups: { group: SessionGroup; members: Ranked[]; needy: boolean; latest: number }[] = [];
  const byKey = new Map<string, (typeof groups)[number]>();
  for (const r of ranked) {
    let found = byKey.get(r.group);
    if (!found) {
      const { entry } = r;
      found = {
        group:
          grouping === "device"
            ? { key: r.group, label: entry.deviceName, device: entry.device, entries: [] }
            : { key: r.group, label: entry.projectName, entries: [] },
        members: [],
        needy: false,
        latest: 0,
      };
      byKey.set(r.group, found);
      groups.push(found);
    }
    found.members.push(r);
    found.needy ||= needsUser(r.entry.session);
    found.latest = Math.max(found.latest, r.started);
  }

  for (const found of groups) {
    found.members.sort((a, b) => Number(b.needy) - Number(a.needy) || Number(b.running) - Number(a.running) || b.started - a.started);
    found.group.entries = orderFamilies(found.members.map((r) => r.entry));
  }

  return groups
    .sort((a, b) => {
      const needy = Number(b.needy) - Number(a.needy);
      if (needy !== 0) return needy;
      if (grouping === "device") {
        const here = Number(b.group.device?.thisDevice ?? false) - Number(a.group.device?.thisDevice ?? false);
        if (here !== 0) return here;
        return a.group.label.localeCompare(b.group.label);
      }
      return b.latest - a.latest;
    })
    .map((found) => found.group);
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
