// Conversations, the chat stream and the MCP endpoint.
import type { FakeAgent, Json, State } from "../server";
import { landscapePng } from "../picture";
import { list, obj, sseReply, type ScriptedEvent } from "../sse";

export function defaults(): State {
  return {
    // Conversation identifier → stored messages (capitalised keys, as the agent keeps them).
    conversationMessages: {},
    // The events a POST /api/chat answers with; "$conversation" is replaced by the conversation's identifier
    // ["$pause", ms] holds the stream that long, and ["$hold", null] until POST /__control/release.
    chatScript: [
      ["conversation", { conversationIdentifier: "$conversation" }],
      ["token", { token: "Let me " }],
      ["token", { token: "look." }],
      ["toolCall", { identifier: "call-1", name: "fleet_status", arguments: "{}" }],
      ["toolResult", { identifier: "call-1", name: "fleet_status", text: "2 devices online", isError: false, artifacts: [] }],
      ["token", { token: "Two devices are online." }],
      ["usage", { promptTokens: 12, completionTokens: 8, totalTokens: 20 }],
    ],
    chatRequests: [],
    // Files that chat tools made, served under /api/artifacts/chat/<name>: name → {mediaType, base64}.
    chatArtifactFiles: {
      "evening.png": { mediaType: "image/png", base64: landscapePng().toString("base64") },
    },
    mcpTools: [
      { name: "fleet_status", description: "Lists the devices of the network" },
      { name: "generate_image", description: "Renders an image" },
    ],
  };
}

let conversationCounter = 0;

export function register(agent: FakeAgent): void {
  agent.route("GET", "/api/conversations/:id", (req, a) => {
    const messages = obj(a.state.conversationMessages)[req.params.id ?? ""];
    if (messages === undefined) return { status: 404, json: { error: "no such conversation" } };
    return { json: { messages } };
  });
  agent.route("PATCH", "/api/conversations/:id", (req, a) => {
    const title = obj(req.json).title;
    a.update({
      conversations: list(a.state.conversations).map((c) =>
        obj(c).Identifier === req.params.id ? { ...obj(c), Title: title ?? "" } : c,
      ),
    });
    return { json: { ok: true } };
  });
  agent.route("DELETE", "/api/conversations/:id", (req, a) => {
    const messages = { ...obj(a.state.conversationMessages) };
    delete messages[req.params.id ?? ""];
    a.state.conversationMessages = messages;
    a.update({ conversations: list(a.state.conversations).filter((c) => obj(c).Identifier !== req.params.id) });
    return { status: 204 };
  });
  agent.route("POST", "/api/chat", (req, a) => {
    const body = obj(req.json);
    a.state.chatRequests = [...list(a.state.chatRequests), body];
    const given = typeof body.conversationIdentifier === "string" ? body.conversationIdentifier : "";
    const id = given !== "" ? given : `conv-${++conversationCounter}`;
    if (given === "") {
      a.update({
        conversations: [
          ...list(a.state.conversations),
          {
            Identifier: id,
            Node: body.node ?? "",
            Capability: body.capability ?? "",
            MessageCount: 2,
            StartedAt: new Date(0).toISOString(),
            Title: String(body.message ?? "").slice(0, 40),
            Preview: "",
          },
        ],
      });
    }
    const events = list(a.state.chatScript).map((e) => {
      const [name, data] = e as [string, Json];
      return [name, JSON.parse(JSON.stringify(data).replaceAll("$conversation", id)) as Json] as ScriptedEvent;
    });
    return sseReply(events);
  });
  agent.route("GET", "/api/artifacts/chat/:file", (req, a) => {
    const file = obj(obj(a.state.chatArtifactFiles)[req.params.file ?? ""]);
    if (typeof file.base64 !== "string") return { status: 404, text: "404 page not found" };
    const bytes = Buffer.from(file.base64, "base64");
    return { chunks: [bytes], headers: { "Content-Type": String(file.mediaType ?? "application/octet-stream") } };
  });
  agent.route("POST", "/mcp", (req, a) => {
    const call = obj(req.json);
    if (call.method === "tools/list") return { json: { jsonrpc: "2.0", id: call.id ?? null, result: { tools: a.state.mcpTools } } };
    return { json: { jsonrpc: "2.0", id: call.id ?? null, error: { code: -32601, message: "method not found" } } };
  });
}
