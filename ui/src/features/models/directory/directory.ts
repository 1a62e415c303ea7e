// The model directory's filters, order and summaries.
import type { DirectoryModel } from "@/agent/api/catalog";
import { agentDisplayName } from "@/look/display";

/** The agents of the "Works with" filter, in the order it lists them. */
export const directoryAgents = ["claude-code", "codex", "opencode", "pi", "hermes", "openclaw", "continue", "copilot"].map(
  (identifier) => ({ identifier, name: agentDisplayName(identifier) }),
);

export type DirectoryScope = "running" | "devices" | "everything";

export interface DirectoryFilters {
  search: string;
  scope: DirectoryScope;
  device: string;
  agent: string;
}

export const initialFilters: DirectoryFilters = { search: "", scope: "devices", device: "all", agent: "all" };

export function directoryRank(model: Pick<DirectoryModel, "state" | "online">): number {
  if (model.state === "serving" && model.online) return 0;
  if (model.state === "loading" && model.online) return 1;
  if (model.state === "serving") return 2;
  if (model.state === "installed") return 3;
  return 4;
}

function directoryName(identifier: string): string {
  return directoryAgents.find((agent) => agent.identifier === identifier)?.name ?? identifier;
}

export function worksWithSummary(ids: string[]): string {
  if (ids.length === 0) return "—";
  if (directoryAgents.every((agent) => ids.includes(agent.identifier))) return "Every agent";
  const names = ids.map(directoryName);
  if (names.length <= 2) return names.join(", ");
  return `${names.slice(0, 2).join(", ")} +${names.length - 2}`;
}

export function worksWithAll(ids: string[]): string {
  return ids.map(directoryName).join(", ");
}

export function agentNameOf(identifier: string): string {
  return directoryName(identifier);
}

export function filterDirectory(models: DirectoryModel[], filters: DirectoryFilters): DirectoryModel[] {
  const search = filters.search.toLowerCase();
  return models
    .filter((model) => {
      if (filters.scope === "running" && model.state !== "serving" && model.state !== "loading") return false;
      if (filters.scope === "devices" && model.state === "available") return false;
      if (filters.device !== "all" && model.computer !== filters.device) return false;
      if (filters.agent !== "all" && !model.worksWith.includes(filters.agent)) return false;
      return search === "" || model.name.toLowerCase().includes(search);
    })
    .sort((a, b) => directoryRank(a) - directoryRank(b) || byName.compare(a.name, b.name));
}

// The locale's order, as `localeCompare` gives it, at a fraction of its cost on thousands of names.
const byName = new Intl.Collator();

/** Every device named in the directory, once each, sorted. */
export function directoryDevices(models: DirectoryModel[]): string[] {
  return [...new Set(models.map((model) => model.computer))].sort(byName.compare);
}

export function stateText(model: Pick<DirectoryModel, "state" | "online">): string {
  if (!model.online) return "offline";
  if (model.state === "loading") return "loading…";
  return model.state;
}
