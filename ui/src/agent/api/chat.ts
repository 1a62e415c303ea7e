import { agentBaseUrl, agentDelete, agentFetch, agentGetJson, agentPatchJson, shortPostTimeout } from "../client";
import { apiPath } from "../path";
import { listUnder, readFlag, readList, readObject, readText } from "../read";
import { readArtifact, type Artifact } from "./media";

export interface ConversationMessage {
  Role: string;
  Content: string;
  ToolCallsJson: string;
  ToolCallIdentifier: string;
}

export interface ToolCallEvent {
  identifier: string;
  name: string;
  arguments: string;
}

export interface ToolResult {
  identifier: string;
  name: string;
  text: string;
  artifacts: Artifact[];
  isError: boolean;
}

export interface UsageRecord {
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
  contextTokens?: number;
  tokensPerSecond?: number;
  promptTokensPerSecond?: number;
}

export function readConversationMessage(value: unknown): ConversationMessage {
  const o = readObject(value);
  return {
    Role: readText(o.Role),
    Content: readText(o.Content),
    ToolCallsJson: readText(o.ToolCallsJson),
    ToolCallIdentifier: readText(o.ToolCallIdentifier),
  };
}

export function readToolCallEvent(value: unknown): ToolCallEvent {
  const o = readObject(value);
  return { identifier: readText(o.identifier), name: readText(o.name), arguments: readText(o.arguments) };
}

export function readToolResult(value: unknown): ToolResult {
  const o = readObject(value);
  return {
    identifier: readText(o.identifier),
    name: readText(o.name),
    text: readText(o.text),
    artifacts: readList(o.artifacts, readArtifact),
    isError: readFlag(o.isError),
  };
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function readUsage(value: unknown): UsageRecord {
  const o = readObject(value);
  const usage: UsageRecord = {
    promptTokens: finite(o.promptTokens) ? o.promptTokens : 0,
    completionTokens: finite(o.completionTokens) ? o.completionTokens : 0,
    totalTokens: finite(o.totalTokens) ? o.totalTokens : 0,
  };
  if (finite(o.contextTokens)) usage.contextTokens = o.contextTokens;
  if (finite(o.tokensPerSecond)) usage.tokensPerSecond = o.tokensPerSecond;
  if (finite(o.promptTokensPerSecond)) usage.promptTokensPerSecond = o.promptTokensPerSecond;
  return usage;
}

export async function fetchConversationMessages(identifier: string): Promise<ConversationMessage[]> {
  return listUnder(await agentGetJson(apiPath`/api/conversations/${identifier}`), "messages").map(readConversationMessage);
}

export async function renameConversationRequest(identifier: string, title: string): Promise<void> {
  await agentPatchJson(apiPath`/api/conversations/${identifier}`, { title });
}

export async function deleteConversationRequest(identifier: string): Promise<void> {
  await agentDelete(apiPath`/api/conversations/${identifier}`);
}

// ---- the agent's MCP endpoint -------------------------------------------

let mcpCounter = 0;

export async function mcpCall(method: string, params?: unknown): Promise<unknown> {
  const request: Record<string, unknown> = { jsonrpc: "2.0", id: ++mcpCounter, method };
  if (params !== undefined) request.params = params;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), shortPostTimeout);
  let status: number;
  let text: string;
  try {
    const response = await agentFetch(agentBaseUrl + "/mcp", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(request),
      signal: controller.signal,
    });
    status = response.status;
    text = await response.text();
  } finally {
    clearTimeout(timer);
  }
  if (status < 200 || status > 299) throw new Error(`the MCP endpoint answered ${status}`);
  const answer = readObject(JSON.parse(text));
  if (answer.error !== undefined && answer.error !== null) {
    const error = answer.error;
    const message = readText(readObject(error).message) || JSON.stringify(error);
    throw new Error(`MCP ${method} failed: ${message}`);
  }
  return answer.result !== undefined ? answer.result : "";
}

export async function listMcpTools(): Promise<{ name: string; description: string }[]> {
  const result = readObject(await mcpCall("tools/list"));
  return readList(result.tools, (tool) => ({
    name: readText(readObject(tool).name),
    description: readText(readObject(tool).description),
  }));
}
