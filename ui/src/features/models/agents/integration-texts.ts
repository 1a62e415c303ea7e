// Words of the agents page worked out from the records alone.
import type { DirectoryModel, Integration } from "@/agent/api/catalog";
import { AgentHttpError } from "@/agent/errors";
import { plural } from "@/look/display";

const dialectNames: Record<string, string> = {
  "anthropic-messages": "Anthropic Messages API",
  "openai-responses": "OpenAI Responses API",
  "openai-chat": "OpenAI Chat Completions API",
};

export function dialectName(dialect: string): string {
  return Object.prototype.hasOwnProperty.call(dialectNames, dialect) ? dialectNames[dialect]! : dialect;
}

/** For each agent, how many models that serve now, on a device that is online, it can use: one
 *  pass over the directory for every card of the page. */
export function servingCounts(models: readonly DirectoryModel[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const m of models) {
    if (m.state !== "serving" || !m.online) continue;
    for (const agent of new Set(m.worksWith)) counts.set(agent, (counts.get(agent) ?? 0) + 1);
  }
  return counts;
}

export function integrationDescription(integration: Integration, count: number): string {
  return `Talks the ${dialectName(integration.requiredDialect)} · ${count} ${plural(count, "model", "models")} on your fleet can serve it`;
}

/** The agent refused a change because the user edited the configuration since the agent wrote it. */
export function editedSince(error: unknown): boolean {
  return error instanceof AgentHttpError && error.status === 409 && error.message.includes("edited since");
}
