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

export function projectOf(device: SessionDevice, session: Session): { key: string; name: string } {
  const workspace = session.workspace.replace(/[/\\]+$/, "");
  let best: SessionDevice["projects"][number] | null = null;
  for (const project of device.projects) {
    const inside =
      workspace === project.path ||
      (workspace.startsWith(project.path) && (workspace[project.path.length] === "/" || workspace[project.path.length] === "\\"));
    if (inside && (!best || project.path.length > best.path.length)) best = project;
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

/** Puts each sub-agent under its parent when the parent is in the list. */
export function orderFamilies(entries: SessionEntry[]): SessionEntry[] {
  const present = new Set(entries.map((e) => sessionKey(e.session.node, e.session.identifier)));
  const out: SessionEntry[] = [];
  for (const entry of entries) {
    const parent = entry.session.parentIdentifier;
    if (parent !== "" && present.has(sessionKey(entry.session.node, parent))) continue;
    out.push(entry);
    const children = entries
      .filter((e) => e.session.node === entry.session.node && e.session.parentIdentifier === entry.session.identifier)
      .sort((a, b) => timeOf(a.session.startedAt) - timeOf(b.session.startedAt));
    for (const child of children) out.push({ ...child, subagent: true });
  }
  return out;
}

export function groupSessions(overview: SessionsOverview | null, grouping: SessionGrouping): SessionGroup[] {
  if (!overview) return [];
  const entries: SessionEntry[] = [];
  for (const device of overview.devices) {
    for (const session of device.sessions) {
      entries.push({
        session,
        device,
        deviceName: deviceLabel(device),
        projectName: projectOf(device, session).name,
        subagent: false,
        hasSubagents: device.sessions.some((s) => s.parentIdentifier === session.identifier),
      });
    }
  }

  const groups: SessionGroup[] = [];
  const byKey = new Map<string, SessionGroup>();
  for (const entry of entries) {
    const key = grouping === "device" ? entry.device.node : projectOf(entry.device, entry.session).key;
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
  for (const group of groups) {
    const sorted = group.entries.slice().sort((a, b) => {
      const needy = Number(needyFamilies.has(familyKey(b.session))) - Number(needyFamilies.has(familyKey(a.session)));
      if (needy !== 0) return needy;
      const running = Number(b.session.state === "running") - Number(a.session.state === "running");
      if (running !== 0) return running;
      return timeOf(b.session.startedAt) - timeOf(a.session.startedAt);
    });
    group.entries = orderFamilies(sorted);
  }

  const hasNeedy = (g: SessionGroup) => g.entries.some((e) => needsUser(e.session));
  const latest = (g: SessionGroup) => Math.max(0, ...g.entries.map((e) => timeOf(e.session.startedAt)));
  return groups.sort((a, b) => {
    const needy = Number(hasNeedy(b)) - Number(hasNeedy(a));
    if (needy !== 0) return needy;
    if (grouping === "device") {
      const here = Number(b.device?.thisDevice ?? false) - Number(a.device?.thisDevice ?? false);
      if (here !== 0) return here;
      return a.label.localeCompare(b.label);
    }
    return latest(b) - latest(a);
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
