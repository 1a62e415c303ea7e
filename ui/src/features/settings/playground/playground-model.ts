import { agentBaseUrl } from "@/agent/client";
import type { DirectoryModel } from "@/agent/api/catalog";

export const helloPrompt = "Say hello in three languages, one line each.";
const concise = "You are concise.";

export type PlaygroundApi = "openai" | "anthropic";

export interface PlaygroundEndpoint {
  key: string;
  api: PlaygroundApi;
  method: "GET" | "POST";
  path: string;
  label: string;
  /** The dialect a model must speak for this endpoint; null when any model will do. */
  dialect: string | null;
  streams: boolean;
  example: ((model: string) => Record<string, unknown>) | null;
}

export const playgroundEndpoints: readonly PlaygroundEndpoint[] = [
  { key: "openai-models", api: "openai", method: "GET", path: "/v1/models", label: "List models", dialect: null, streams: false, example: null },
  {
    key: "openai-chat",
    api: "openai",
    method: "POST",
    path: "/v1/chat/completions",
    label: "Chat completions",
    dialect: "openai-chat",
    streams: true,
    example: (model) => ({
      model,
      messages: [
        { role: "system", content: concise },
        { role: "user", content: helloPrompt },
      ],
      max_tokens: 1024,
      stream: true,
    }),
  },
  {
    key: "openai-completions",
    api: "openai",
    method: "POST",
    path: "/v1/completions",
    label: "Completions",
    dialect: "openai-completions",
    streams: true,
    example: (model) => ({ model, prompt: "def fibonacci(n):\n", max_tokens: 64, stream: true }),
  },
  {
    key: "openai-responses",
    api: "openai",
    method: "POST",
    path: "/v1/responses",
    label: "Responses",
    dialect: "openai-responses",
    streams: true,
    example: (model) => ({ model, instructions: concise, input: helloPrompt, stream: true }),
  },
  {
    key: "openai-embeddings",
    api: "openai",
    method: "POST",
    path: "/v1/embeddings",
    label: "Embeddings",
    dialect: "openai-embeddings",
    streams: false,
    example: (model) => ({ model, input: "The quick brown fox jumps over the lazy dog." }),
  },
  {
    key: "anthropic-messages",
    api: "anthropic",
    method: "POST",
    path: "/v1/messages",
    label: "Messages",
    dialect: "anthropic-messages",
    streams: true,
    example: (model) => ({ model, max_tokens: 1024, system: concise, messages: [{ role: "user", content: helloPrompt }], stream: true }),
  },
  {
    key: "anthropic-count-tokens",
    api: "anthropic",
    method: "POST",
    path: "/v1/messages/count_tokens",
    label: "Count tokens",
    dialect: "anthropic-messages",
    streams: false,
    example: (model) => ({ model, messages: [{ role: "user", content: helloPrompt }] }),
  },
];

export const apiNames: Record<PlaygroundApi, string> = { openai: "OpenAI API", anthropic: "Anthropic API" };

export const defaultEndpointKey = "openai-chat";

/** The endpoint of a key; an unknown key is the default one. */
export function endpointFor(key: string): PlaygroundEndpoint {
  return playgroundEndpoints.find((endpoint) => endpoint.key === key) ?? playgroundEndpoints.find((endpoint) => endpoint.key === defaultEndpointKey)!;
}

/** The headers the page sends besides the bearer token, which the agent client adds. */
export function playgroundHeaders(endpoint: PlaygroundEndpoint): [string, string][] {
  const headers: [string, string][] = [];
  if (endpoint.method === "POST") headers.push(["Content-Type", "application/json"]);
  if (endpoint.api === "anthropic") headers.push(["anthropic-version", "2023-06-01"]);
  return headers;
}

export const playgroundRefreshMs = 100;

export function modelsForDialect(models: DirectoryModel[], dialect: string | null): DirectoryModel[] {
  return models
    .filter((model) => model.name !== "" && model.state === "serving" && model.online && (dialect === null || model.dialects.includes(dialect)))
    .sort((a, b) => (a.thisDevice === b.thisDevice ? a.name.localeCompare(b.name) : a.thisDevice ? -1 : 1));
}

export function exampleBody(endpoint: PlaygroundEndpoint, model: string): string {
  if (endpoint.example === null) return "";
  return JSON.stringify(endpoint.example(model !== "" ? model : "computer/model"), null, 2);
}

export type JsonObject = Record<string, unknown>;

export function parseBody(text: string): { value: JsonObject | null; error: string } {
  if (text.trim() === "") return { value: null, error: "the body is empty" };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    return { value: null, error: error instanceof Error ? error.message : String(error) };
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return { value: null, error: "the body must be a JSON object" };
  return { value: value as JsonObject, error: "" };
}

export function prettyBody(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function objectOf(value: unknown): JsonObject | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;
}

/** The text and the thinking carried by the events of an OpenAI or Anthropic stream. */
export function extractStreamText(body: string): { text: string; thinking: string } {
  let text = "";
  let thinking = "";
  for (const line of body.split(/\r?\n/)) {
    if (!line.startsWith("data:")) continue;
    const data = line.slice(5).trim();
    if (data === "" || data === "[DONE]") continue;
    let event: JsonObject | null;
    try {
      event = objectOf(JSON.parse(data));
    } catch {
      continue;
    }
    if (event === null) continue;
    if (Array.isArray(event.choices)) {
      for (const choice of event.choices) {
        const c = objectOf(choice);
        if (c === null) continue;
        const delta = objectOf(c.delta);
        text += delta !== null && typeof delta.content === "string" ? delta.content : textOf(c.text);
        if (delta !== null) thinking += typeof delta.reasoning_content === "string" ? delta.reasoning_content : textOf(delta.reasoning);
      }
      continue;
    }
    if (event.type === "response.output_text.delta") text += textOf(event.delta);
    else if (event.type === "response.reasoning_text.delta") thinking += textOf(event.delta);
    else if (event.type === "content_block_delta") {
      const delta = objectOf(event.delta);
      if (delta?.type === "text_delta") text += textOf(delta.text);
      else if (delta?.type === "thinking_delta") thinking += textOf(delta.thinking);
    }
  }
  return { text, thinking };
}

/** A command line for a POSIX shell that sends the same request with a gateway key from
 *  $QUILLMAR_KEY. The body goes in single quotes, so no character of it reaches the shell. */
export function buildCurlCommand(endpoint: PlaygroundEndpoint, body: string): string {
  const parsed = endpoint.method === "POST" ? parseBody(body).value : null;
  const lines = [`curl ${parsed !== null && parsed.stream === true ? "-N " : ""}${agentBaseUrl}${endpoint.path}`];
  lines.push(endpoint.api === "anthropic" ? `  -H "x-api-key: $QUILLMAR_KEY"` : `  -H "Authorization: Bearer $QUILLMAR_KEY"`);
  for (const [name, value] of playgroundHeaders(endpoint)) lines.push(`  -H "${name}: ${value}"`);
  if (endpoint.method === "POST") {
    const data = parsed !== null ? JSON.stringify(parsed) : body;
    lines.push(`  -d '${data.replaceAll("'", "'\\''")}'`);
  }
  return lines.join(" \\\n");
}

export function elapsedText(ms: number): string {
  return ms < 1_000 ? `${Math.round(ms)} ms` : `${(ms / 1_000).toFixed(2)} s`;
}

export function playgroundError(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return `${message !== "" ? message : "the request failed"} — no answer from Quillmar at http://127.0.0.1:36121. Is it running? In a browser window, the daemon may also have refused one of the request's headers (update Quillmar).`;
}
