// The chat screen over a conversation of a given length with a reply streaming
// into it, and a hook that appends one token and measures it, for the page benchmark.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "@/index.css";
import { readAgentStatus, readCapability, readNode } from "@/agent/api/fleet";
import { ChatScreen } from "@/features/chat";
import { useAppStore } from "@/store";
import { applyChatEvent } from "@/store/slices/chat";
import type { ChatEntry, ChatRun } from "@/store/state/chat";

declare global {
  interface Window {
    /** Appends `count` tokens one at a time and answers the milliseconds each took to render and lay out. */
    appendTokens(count: number): number[];
  }
}

const messages = Number(new URLSearchParams(location.search).get("messages") ?? "5");

function conversation(length: number): ChatEntry[] {
  const entries: ChatEntry[] = [];
  for (let i = 0; entries.length < length; i++) {
    entries.push({ kind: "turn", role: "user", content: `Question ${i}: how do I keep device ${i % 7} awake while it serves?` });
    if (i % 9 === 4) {
      entries.push({ kind: "tool", identifier: `call-${i}`, name: "fleet_status", finished: true, isError: false, note: "", artifacts: [] });
    }
    entries.push({
      kind: "turn",
      role: "assistant",
      content:
        `Answer ${i}. Turn off **suspend** while a runner serves:\n\n` +
        "```sh\nsystemctl mask sleep.target suspend.target\n```\n\n" +
        "- check `quillmar status`\n- then [read more](https://example.com/guide)",
    });
  }
  return entries.slice(0, length);
}

const qwen = readCapability({ node: "studio", identifier: "qwen3:8b", kind: "CAPABILITY_KIND_CHAT", modality: "chat", canStop: true });
const run: ChatRun = {
  conversationIdentifier: "bench",
  entries: conversation(messages),
  streaming: "",
  error: null,
  stopped: false,
  collected: "",
  usage: null,
  runningActivities: new Map(),
};
useAppStore.setState({
  status: readAgentStatus({ enrolled: true, hostname: "studio" }),
  nodes: [readNode({ hostname: "studio", overlayAddress: "100.64.0.1", online: true })],
  capabilities: [qwen],
  selectedCapability: qwen,
  activeConversation: "bench",
  turns: run.entries.slice(0, -1),
  chatSession: run,
});

let token = 0;
window.appendTokens = (count) => {
  const times: number[] = [];
  for (let i = 0; i < count; i++) {
    const started = performance.now();
    flushSync(() => {
      applyChatEvent(run, "token", { token: ` word${token++}` });
      useAppStore.setState({ sessionVersion: useAppStore.getState().sessionVersion + 1 });
    });
    // Reading the size forces the layout the new text needs.
    void document.body.offsetHeight;
    times.push(performance.now() - started);
  }
  return times;
};

const root = document.getElementById("root");
if (root) createRoot(root).render(<ChatScreen />);
