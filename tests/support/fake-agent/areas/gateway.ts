// The model gateway under /v1: a model listing and short answers in the OpenAI and Anthropic
// forms, streamed when the request asks for it.
import type { FakeAgent, Json, Reply, State } from "../server";
import { list, obj } from "../sse";

export function defaults(): State {
  return {
    // The words the gateway answers with, one streamed event each.
    gatewayReply: ["Hello!", " Hola!", " Bonjour!"],
    gatewayRequests: [],
  };
}

function words(a: FakeAgent): string[] {
  return list(a.state.gatewayReply).map(String);
}

function logged(a: FakeAgent, path: string, body: Json | undefined): void {
  a.state.gatewayRequests = [...list(a.state.gatewayRequests), { path, body: body ?? null }];
}

function events(lines: unknown[]): Reply {
  return {
    chunks: (async function* () {
      for (const line of lines) {
        yield line === "[DONE]" ? "data: [DONE]\n\n" : `data: ${JSON.stringify(line)}\n\n`;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    })(),
    headers: { "Content-Type": "text/event-stream", "Cache-Control": "no-store" },
  };
}

export function register(agent: FakeAgent): void {
  agent.route("GET", "/v1/models", (_req, a) => ({
    json: { object: "list", data: list(obj(a.state.gatewayModels).models).map((m) => ({ id: obj(m).name ?? "", object: "model", owned_by: obj(m).node ?? "" })) },
  }));
  agent.route("POST", "/v1/chat/completions", (req, a) => {
    logged(a, req.path, req.json);
    const body = obj(req.json);
    if (body.stream === true) {
      return events([
        { choices: [{ delta: { role: "assistant", reasoning_content: "Three greetings, one per line." } }] },
        ...words(a).map((content) => ({ choices: [{ delta: { content } }] })),
        "[DONE]",
      ]);
    }
    return { json: { object: "chat.completion", model: body.model ?? "", choices: [{ index: 0, message: { role: "assistant", content: words(a).join("") } }] } };
  });
  agent.route("POST", "/v1/messages", (req, a) => {
    logged(a, req.path, req.json);
    const body = obj(req.json);
    if (body.stream === true) {
      return events(words(a).map((text) => ({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text } })));
    }
    return { json: { type: "message", role: "assistant", model: body.model ?? "", content: [{ type: "text", text: words(a).join("") }] } };
  });
}
