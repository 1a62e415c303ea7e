import {
  deleteConversationRequest,
  fetchConversationMessages,
  listMcpTools,
  readToolCallEvent,
  readToolResult,
  readUsage,
  renameConversationRequest,
  type ConversationMessage,
} from "@/agent/api/chat";
import { createStreamHandle, postStream, type StreamHandle } from "@/agent/events";
import { readObject, readText } from "@/agent/read";
import { overlayAddressOf } from "../shared";
import type { ChatEntry, ChatRun, ChatSlice, ChatTool } from "../state/chat";
import type { SliceCreator } from "../types";

export type { ChatEntry, ChatRun, ChatSlice, ChatTool, ChatTurn } from "../state/chat";

export function rebuildTurns(messages: ConversationMessage[]): ChatEntry[] {
  const toolNames = new Map<string, string>();
  const entries: ChatEntry[] = [];
  for (const message of messages) {
    if (message.ToolCallsJson !== "") {
      try {
        const calls: unknown = JSON.parse(message.ToolCallsJson);
        if (Array.isArray(calls)) {
          for (const call of calls) {
            const c = readObject(call);
            toolNames.set(readText(c.identifier), readText(c.name));
          }
        }
      } catch {
        // A stored call list that does not parse names no tools.
      }
    }
    if (message.Role === "tool") {
      let result: ReturnType<typeof readToolResult> | null;
      try {
        result = readToolResult(JSON.parse(message.Content));
      } catch {
        result = null;
      }
      const isError = result?.isError ?? false;
      entries.push({
        kind: "tool",
        identifier: message.ToolCallIdentifier,
        name: toolNames.get(message.ToolCallIdentifier) ?? "a fleet tool",
        finished: true,
        isError,
        note: isError ? (result?.text ?? "") : "",
        artifacts: result?.artifacts ?? [],
      });
    } else if (message.Content.trim() !== "") {
      entries.push({ kind: "turn", role: message.Role, content: message.Content });
    }
  }
  return entries;
}

/** Applies one event of the chat stream to the running reply. */
export function applyChatEvent(run: ChatRun, name: string, value: unknown): void {
  const data = readObject(value);
  switch (name) {
    case "conversation":
      run.conversationIdentifier = readText(data.conversationIdentifier);
      break;
    case "token":
      run.collected += readText(data.token);
      run.streaming = run.collected;
      break;
    case "toolCall": {
      const call = readToolCallEvent(value);
      if (run.collected.trim() !== "") run.entries.push({ kind: "turn", role: "assistant", content: run.collected });
      run.collected = "";
      run.streaming = "";
      const tool: ChatTool = {
        kind: "tool",
        identifier: call.identifier,
        name: call.name,
        finished: false,
        isError: false,
        note: "",
        artifacts: [],
      };
      run.entries.push(tool);
      run.runningActivities.set(call.identifier, tool);
      break;
    }
    case "toolResult": {
      const result = readToolResult(value);
      let tool = run.runningActivities.get(result.identifier);
      if (!tool) {
        tool = { kind: "tool", identifier: result.identifier, name: result.name, finished: false, isError: false, note: "", artifacts: [] };
        run.entries.push(tool);
        run.runningActivities.set(result.identifier, tool);
      }
      tool.finished = true;
      tool.isError = result.isError;
      if (result.isError) tool.note = result.text;
      tool.artifacts = [...tool.artifacts, ...result.artifacts];
      break;
    }
    case "usage":
      run.usage = readUsage(value);
      break;
    case "failed":
      run.error = readText(data.reason);
      break;
    default:
      break;
  }
}

let chatHandle: StreamHandle | null = null;

export const createChatSlice: SliceCreator<ChatSlice> = (set, get) => ({
  activeConversation: null,
  turns: [],
  chatUsage: null,
  chatSession: null,
  sessionVersion: 0,
  selectedCapability: null,
  chatError: null,
  availableTools: [],
  async refreshTools() {
    try {
      set({ availableTools: await listMcpTools() });
    } catch {
      set({ availableTools: [] });
    }
  },
  async openConversation(id) {
    const run = get().chatSession;
    // The usage line measured the reply of the conversation shown; another conversation has none.
    const usage = id === get().activeConversation ? {} : { chatUsage: null };
    if (run && run.conversationIdentifier === id) {
      set({ activeConversation: id, screen: "chat", chatError: null, ...usage });
      return;
    }
    let messages: ConversationMessage[];
    try {
      messages = await fetchConversationMessages(id);
    } catch {
      messages = [];
    }
    set({ activeConversation: id, screen: "chat", chatError: null, turns: rebuildTurns(messages), ...usage });
  },
  newConversation() {
    set({ activeConversation: null, chatError: null, turns: [], chatUsage: null, screen: "chat" });
  },
  async renameConversation(id, title) {
    await renameConversationRequest(id, title.trim());
    await get().refresh();
  },
  async deleteConversation(id) {
    await deleteConversationRequest(id);
    if (get().activeConversation === id) set({ activeConversation: null, chatError: null, turns: [], chatUsage: null });
    set({ conversations: get().conversations.filter((c) => c.Identifier !== id) });
    await get().refresh();
  },
  async send(text, started) {
    const state = get();
    const capability = state.selectedCapability;
    if (state.chatSession !== null || !capability) return;
    const nodeAddress = overlayAddressOf(state, capability);
    if (nodeAddress === null) {
      set({ chatError: `${capability.node} is not reachable on the overlay right now` });
      return;
    }
    const run: ChatRun = {
      conversationIdentifier: state.activeConversation,
      entries: [...state.turns, { kind: "turn", role: "user", content: text }],
      streaming: "",
      error: null,
      stopped: false,
      collected: "",
      usage: null,
      runningActivities: new Map(),
    };
    const handle = createStreamHandle();
    chatHandle = handle;
    set({ chatError: null, chatSession: run, sessionVersion: state.sessionVersion + 1 });
    started?.();

    const body: Record<string, unknown> = { node: capability.node, nodeAddress };
    if (capability.runtime) {
      body.runtime = capability.runtime;
      body.capability = capability.model || capability.identifier;
    } else {
      body.capability = capability.identifier;
    }
    body.conversationIdentifier = run.conversationIdentifier ?? "";
    body.message = text;
    body.tools = true;

    const outcome = await postStream("/api/chat", body, handle, (name, value) => {
      applyChatEvent(run, name, value);
      const patch: Partial<ChatSlice> = { sessionVersion: get().sessionVersion + 1 };
      if (name === "conversation" && get().activeConversation === null && run.conversationIdentifier) {
        patch.activeConversation = run.conversationIdentifier;
      }
      set(patch);
      if (name === "conversation") void get().refresh();
    });

    if (run.collected.trim() !== "") run.entries.push({ kind: "turn", role: "assistant", content: run.collected });
    run.collected = "";
    run.streaming = null;
    run.stopped = outcome.cancelled;
    if (outcome.error !== null) run.error = outcome.error;
    if (run.conversationIdentifier === get().activeConversation) {
      set({ turns: run.entries.slice(), chatError: run.error, chatUsage: run.usage });
    }
    if (chatHandle === handle) chatHandle = null;
    set({ chatSession: null, sessionVersion: get().sessionVersion + 1 });
    await get().refresh();
  },
  cancelChat() {
    chatHandle?.cancel();
  },
});
