// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readCapability, readNode, readAgentStatus } from "@/agent/api/fleet";
import { resetControlToken } from "@/agent/client";
import { mockAgent, type Recorded } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { applyChatEvent } from "@/store/slices/chat";
import type { ChatEntry } from "@/store/state/chat";
import { ChatScreen } from "./chat-screen";

const qwen = readCapability({
  node: "studio",
  identifier: "qwen3:8b",
  kind: "CAPABILITY_KIND_CHAT",
  modality: "chat",
  displayName: "Qwen3 8B",
  state: "serving",
  canStop: true,
});
const fleet = {
  status: readAgentStatus({ enrolled: true, hostname: "studio", overlayAddress: "100.64.0.1" }),
  nodes: [
    readNode({ hostname: "studio", overlayAddress: "100.64.0.1", online: true }),
    readNode({ hostname: "laptop", overlayAddress: "100.64.0.2", online: true }),
  ],
};
const conversation: ChatEntry[] = [
  { kind: "turn", role: "user", content: "What is **bold** here?\nSecond line" },
  { kind: "turn", role: "assistant", content: "It is **bold**." },
  { kind: "tool", identifier: "c1", name: "fleet_status", finished: true, isError: true, note: "laptop did not answer", artifacts: [] },
];

beforeEach(() => {
  resetAppStore();
  resetControlToken();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const state = () => useAppStore.getState();
const text = () => document.body.textContent ?? "";
const field = () => screen.getByPlaceholderText("Message…");

/** The agent's answers the page asks for when it shows the chat. */
function agent(extra: Parameters<typeof mockAgent>[0] = {}) {
  return mockAgent({
    "POST /mcp": { jsonrpc: "2.0", id: 1, result: { tools: [] } },
    "GET /api/capabilities?state=all": { capabilities: [] },
    "GET /api/gateway/models": { models: [] },
    ...extra,
  });
}

/** A chat stream the test writes to, event by event; it breaks off when the page aborts it, as a browser's does. */
function liveStream() {
  const encoder = new TextEncoder();
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  return {
    response: (_body: unknown, call: Recorded) => {
      call.signal?.addEventListener("abort", () => controller.error(new DOMException("the request was aborted", "AbortError")));
      return new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" } });
    },
    send: (name: string, data: unknown) => controller.enqueue(encoder.encode(`event: ${name}\ndata: ${JSON.stringify(data)}\n\n`)),
    end: () => controller.close(),
  };
}

async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

describe("what the chat shows", () => {
  it.each([
    ["nothing serves and nothing was said", {}, "No chat model is serving"],
    ["models serve but none is chosen", { capabilities: [qwen] }, "Choose a model above"],
  ])("%s: says so", async (_name, patch, line) => {
    agent();
    useAppStore.setState({ ...fleet, ...patch });
    render(<ChatScreen />);
    await settle();
    expect(text()).toContain(line);
    expect(screen.queryByRole("log")).toBeNull();
  });

  it("offers the way to the models page when nothing serves", async () => {
    agent();
    useAppStore.setState(fleet);
    render(<ChatScreen />);
    await settle();
    expect(text()).toContain("Start a model from the list above, or download one in Settings › Models.");
    fireEvent.click(screen.getByRole("button", { name: "Open Models" }));
    expect(state().screen).toBe("models");
  });

  it("shows an empty page once a model is chosen, and the conversation even when no model serves", async () => {
    agent();
    useAppStore.setState({ ...fleet, capabilities: [qwen], selectedCapability: qwen });
    const view = render(<ChatScreen />);
    await settle();
    expect(text()).not.toContain("Choose a model above");
    expect(screen.queryByRole("log")).toBeNull();

    act(() => useAppStore.setState({ capabilities: [], selectedCapability: null, turns: conversation }));
    view.rerender(<ChatScreen />);
    const log = screen.getByRole("log", { name: "Conversation" });
    expect(text()).not.toContain("No chat model is serving");
    // The user's text stays as typed; the reply goes through the Markdown view.
    const bubbles = log.querySelectorAll("[data-role]");
    expect([...bubbles].map((b) => [b.getAttribute("data-role"), b.textContent])).toEqual([
      ["user", "What is **bold** here?\nSecond line"],
      ["assistant", "It is bold."],
    ]);
    expect(within(log).getByText("bold").tagName).toBe("STRONG");
    expect(log.textContent).toContain("used fleet_statuslaptop did not answer");
  });

  it("shows the stored error and usage of the conversation", async () => {
    agent();
    useAppStore.setState({
      ...fleet,
      capabilities: [qwen],
      selectedCapability: qwen,
      turns: conversation.slice(0, 2),
      chatError: "studio is not reachable on the overlay right now",
      chatUsage: { promptTokens: 12, completionTokens: 8, totalTokens: 20, tokensPerSecond: 33.333 },
    });
    render(<ChatScreen />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("studio is not reachable on the overlay right now");
    expect(text()).toContain("20 tokens · 33.3 tok/s");
  });

  it("shows the stored turns, not a reply that runs for another conversation", async () => {
    agent();
    useAppStore.setState({
      ...fleet,
      capabilities: [qwen],
      selectedCapability: qwen,
      activeConversation: "conv-2",
      turns: conversation.slice(0, 2),
      chatSession: {
        conversationIdentifier: "conv-1",
        entries: [{ kind: "turn", role: "user", content: "elsewhere" }],
        streaming: "half a reply",
        error: "overloaded",
        stopped: false,
        collected: "half a reply",
        usage: null,
        runningActivities: new Map(),
      },
    });
    render(<ChatScreen />);
    await settle();
    expect(text()).toContain("It is bold.");
    expect(text()).not.toContain("elsewhere");
    expect(text()).not.toContain("overloaded");
    // The reply elsewhere still occupies the chat: another message waits for it.
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
  });
});

describe("what the chat asks the agent", () => {
  it("loads the tools, the startable models and the model directory when it opens, and refreshes on the picker", async () => {
    const calls = agent({ "GET /api/status": { enrolled: true, hostname: "studio" }, "GET /api/conversations": { conversations: [] } });
    useAppStore.setState({ ...fleet, capabilities: [qwen] });
    render(<ChatScreen />);
    await settle();
    expect(calls.paths().sort()).toEqual(["GET /api/capabilities?state=all", "GET /api/gateway/models", "POST /mcp"]);
    expect(calls.bodyOf("POST /mcp")).toMatchObject({ jsonrpc: "2.0", method: "tools/list" });

    calls.calls.length = 0;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Choose a model/ })));
    await settle();
    expect(calls.paths()).toEqual(
      expect.arrayContaining(["GET /api/status", "GET /api/conversations", "GET /api/capabilities?state=all", "GET /api/gateway/models"]),
    );
  });

  it("chooses a model of another runtime and sends to it by runtime and model", async () => {
    const stream = liveStream();
    const calls = agent({
      "GET /api/gateway/models": {
        models: [{ node: "laptop", runtime: "ollama", runtimeDisplayName: "Ollama", model: "gemma3:4b", modality: "chat", state: "serving", online: true }],
      },
      "POST /api/chat": stream.response,
    });
    useAppStore.setState(fleet);
    render(<ChatScreen />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /Choose a model/ }));
    fireEvent.click(screen.getByRole("menuitem", { name: /laptop.*gemma3:4b/ }));
    expect(state().selectedCapability).toMatchObject({ node: "laptop", runtime: "ollama", model: "gemma3:4b" });
    // A model of another runtime cannot be stopped from here.
    expect(screen.queryByRole("button", { name: "Stop serving" })).toBeNull();

    fireEvent.change(field(), { target: { value: "  hello there  " } });
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    expect(calls.bodyOf("POST /api/chat")).toEqual({
      node: "laptop",
      nodeAddress: "100.64.0.2",
      runtime: "ollama",
      capability: "gemma3:4b",
      conversationIdentifier: "",
      message: "hello there",
      tools: true,
    });
    stream.end();
    await settle();
  });

  it("plans the start of an installed model chosen in the picker", async () => {
    const calls = agent({
      "GET /api/capabilities?state=all": {
        capabilities: [{ node: "studio", identifier: "qwen3:14b", kind: "CAPABILITY_KIND_CHAT", modality: "chat", state: "installed" }],
      },
      "POST /api/setup/chat/plan": { fits: false, refusal: "needs 12 GB" },
    });
    useAppStore.setState(fleet);
    render(<ChatScreen />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Choose a model to start" }));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: /qwen3:14b/ })));
    await settle();
    expect(calls.bodyOf("POST /api/setup/chat/plan")).toEqual({ model: "qwen3:14b" });
    expect(text()).toContain("It will not fit yet");
  });
});

describe("sending and streaming", () => {
  function ready() {
    useAppStore.setState({ ...fleet, capabilities: [qwen], selectedCapability: qwen });
  }

  it("sends only a non-blank message with a model chosen, and Shift+Enter breaks the line", async () => {
    const calls = agent();
    useAppStore.setState({ ...fleet, capabilities: [qwen] });
    const view = render(<ChatScreen />);
    await settle();
    const send = () => screen.getByRole("button", { name: "Send" }) as HTMLButtonElement;
    fireEvent.change(field(), { target: { value: "hi" } });
    expect(send().disabled).toBe(true);

    act(() => state().selectCapability("chat", qwen));
    view.rerender(<ChatScreen />);
    fireEvent.change(field(), { target: { value: "   " } });
    expect(send().disabled).toBe(true);
    fireEvent.keyDown(field(), { key: "Enter" });
    fireEvent.change(field(), { target: { value: "line one" } });
    fireEvent.keyDown(field(), { key: "Enter", shiftKey: true });
    expect(send().disabled).toBe(false);
    expect(calls.paths()).not.toContain("POST /api/chat");
  });

  it("streams a reply into one bubble, stops it on request and keeps what arrived", async () => {
    const stream = liveStream();
    const calls = agent({ "POST /api/chat": stream.response, "GET /api/conversations": { conversations: [] } });
    ready();
    render(<ChatScreen />);
    await settle();

    fireEvent.change(field(), { target: { value: "Write a haiku" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    expect((field() as HTMLTextAreaElement).value).toBe("");
    const log = screen.getByRole("log");
    // Before the first token the reply's bubble holds an ellipsis.
    expect([...log.querySelectorAll("[data-role]")].map((b) => b.textContent)).toEqual(["Write a haiku", "…"]);

    stream.send("conversation", { conversationIdentifier: "conv-7" });
    stream.send("token", { token: "Quiet " });
    stream.send("token", { token: "servers hum" });
    await settle();
    expect(state().activeConversation).toBe("conv-7");
    expect([...log.querySelectorAll("[data-role]")].map((b) => b.textContent)).toEqual(["Write a haiku", "Quiet servers hum"]);

    // While it streams the field stays editable, Enter sends nothing and the button stops the reply.
    fireEvent.change(field(), { target: { value: "next question" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(calls.paths().filter((p) => p === "POST /api/chat")).toHaveLength(1);
    const request = calls.calls.find((c) => c.path === "/api/chat")!;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop" })));
    await settle();
    expect(request.signal?.aborted).toBe(true);
    expect(state().chatSession).toBeNull();
    expect(state().turns).toEqual([
      { kind: "turn", role: "user", content: "Write a haiku" },
      { kind: "turn", role: "assistant", content: "Quiet servers hum" },
    ]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Send" })).toBeTruthy();
    expect((field() as HTMLTextAreaElement).value).toBe("next question");
  });

  it("shows tool calls as they run and finish, the reply's failure and its usage once it ends", async () => {
    const stream = liveStream();
    agent({ "POST /api/chat": stream.response, "GET /api/conversations": { conversations: [] } });
    ready();
    render(<ChatScreen />);
    await settle();
    fireEvent.change(field(), { target: { value: "status?" } });
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));

    stream.send("token", { token: "Checking." });
    stream.send("toolCall", { identifier: "t1", name: "fleet_status", arguments: "{}" });
    await settle();
    const row = screen.getByText("using fleet_status…");
    expect(row.previousElementSibling?.className).toBe("tool-dot-pulse");
    stream.send("toolResult", { identifier: "t1", name: "fleet_status", text: "2 online", isError: false });
    stream.send("token", { token: "Two are online." });
    stream.send("usage", { promptTokens: 40, completionTokens: 9, totalTokens: 49 });
    await settle();
    expect(screen.getByText("used fleet_status")).toBeTruthy();
    // Usage waits for the end of the reply.
    expect(text()).not.toContain("49 tokens");
    stream.send("failed", { reason: "the model stopped early" });
    stream.end();
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("the model stopped early");
    expect(text()).toContain("49 tokens");
    expect(screen.getByRole("log").textContent).toBe("status?Checking.used fleet_statusTwo are online.");
  });
});

describe("what belongs to the conversation shown", () => {
  function ready() {
    useAppStore.setState({ ...fleet, capabilities: [qwen], selectedCapability: qwen });
  }

  it("keeps the usage line with the conversation whose reply it measured", async () => {
    const stream = liveStream();
    agent({
      "POST /api/chat": stream.response,
      "GET /api/conversations": { conversations: [] },
      "GET /api/conversations/conv-old": { messages: [{ Role: "user", Content: "an older question" }] },
    });
    ready();
    render(<ChatScreen />);
    await settle();
    fireEvent.change(field(), { target: { value: "count tokens" } });
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    stream.send("conversation", { conversationIdentifier: "conv-7" });
    stream.send("token", { token: "Done." });
    stream.send("usage", { promptTokens: 200, completionTokens: 34, totalTokens: 234 });
    stream.end();
    await settle();
    expect(text()).toContain("234 tokens");

    // Opening the same conversation again keeps its line; a new chat and another conversation have none.
    await act(async () => state().openConversation("conv-7"));
    expect(text()).toContain("234 tokens");
    act(() => state().newConversation());
    await settle();
    expect(text()).not.toContain("234 tokens");
    useAppStore.setState({ activeConversation: "conv-7", chatUsage: state().chatUsage ?? readUsageOf(234) });
    await act(async () => state().openConversation("conv-old"));
    await settle();
    expect(text()).toContain("an older question");
    expect(text()).not.toContain("234 tokens");
  });

  it("keeps the typed message when the model's device cannot be reached, and clears only a message that went out", async () => {
    const stream = liveStream();
    const calls = agent({ "POST /api/chat": stream.response, "GET /api/conversations": { conversations: [] } });
    const away = readCapability({ node: "ghost", identifier: "qwen3:8b", kind: "CAPABILITY_KIND_CHAT", modality: "chat", state: "serving" });
    useAppStore.setState({ ...fleet, capabilities: [qwen, away], selectedCapability: away });
    const view = render(<ChatScreen />);
    await settle();
    fireEvent.change(field(), { target: { value: "a long question I typed" } });
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    expect(screen.getByRole("alert").textContent).toBe("ghost is not reachable on the overlay right now");
    expect((field() as HTMLTextAreaElement).value).toBe("a long question I typed");
    expect(calls.paths()).not.toContain("POST /api/chat");

    act(() => state().selectCapability("chat", qwen));
    view.rerender(<ChatScreen />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    expect((field() as HTMLTextAreaElement).value).toBe("");
    expect(calls.bodyOf("POST /api/chat")).toMatchObject({ message: "a long question I typed" });
    stream.end();
    await settle();
  });
});

describe("following the end of the conversation", () => {
  /** Gives the log a fixed height and content height, which jsdom does not lay out. */
  function geometry(log: HTMLElement, content: { height: number }) {
    Object.defineProperty(log, "clientHeight", { configurable: true, get: () => 200 });
    Object.defineProperty(log, "scrollHeight", { configurable: true, get: () => content.height });
  }
  function scrollTo(log: HTMLElement, top: number) {
    log.scrollTop = top;
    fireEvent.scroll(log);
  }

  it("follows a streaming reply only while the reader stays at the end, and takes it up again at the end", async () => {
    const stream = liveStream();
    agent({ "POST /api/chat": stream.response, "GET /api/conversations": { conversations: [] } });
    useAppStore.setState({ ...fleet, capabilities: [qwen], selectedCapability: qwen, turns: conversation.slice(0, 2) });
    render(<ChatScreen />);
    await settle();
    const log = screen.getByRole("log", { name: "Conversation" });
    expect(log.tabIndex).toBe(0);
    const content = { height: 1000 };
    geometry(log, content);
    fireEvent.change(field(), { target: { value: "tell me more" } });
    await act(async () => fireEvent.keyDown(field(), { key: "Enter" }));
    stream.send("token", { token: "One. " });
    await settle();
    expect(log.scrollTop).toBe(1000);

    // The reader scrolls up to read: tokens arrive and the view stays where the reader is.
    scrollTo(log, 400);
    content.height = 1100;
    stream.send("token", { token: "Two. " });
    await settle();
    expect(log.scrollTop).toBe(400);

    // Back at the end, the view follows again.
    scrollTo(log, 900);
    content.height = 1300;
    stream.send("token", { token: "Three." });
    await settle();
    expect(log.scrollTop).toBe(1300);
    stream.end();
    await settle();
  });

  it("leaves a stored conversation where the reader is while another conversation's reply streams", async () => {
    agent();
    const run = {
      conversationIdentifier: "conv-1",
      entries: [{ kind: "turn" as const, role: "user", content: "elsewhere" }],
      streaming: "",
      error: null,
      stopped: false,
      collected: "",
      usage: null,
      runningActivities: new Map(),
    };
    useAppStore.setState({ ...fleet, capabilities: [qwen], selectedCapability: qwen, activeConversation: "conv-2", turns: conversation, chatSession: run });
    render(<ChatScreen />);
    await settle();
    const log = screen.getByRole("log", { name: "Conversation" });
    geometry(log, { height: 1000 });
    fireEvent.wheel(log, { deltaY: -100 });
    scrollTo(log, 100);
    for (const token of ["a", "b", "c"]) {
      act(() => {
        applyChatEvent(run, "token", { token });
        useAppStore.setState({ sessionVersion: state().sessionVersion + 1 });
      });
    }
    await settle();
    expect(log.scrollTop).toBe(100);
  });
});

function readUsageOf(total: number) {
  return { promptTokens: total, completionTokens: 0, totalTokens: total };
}
