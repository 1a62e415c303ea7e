// @vitest-environment jsdom
// The chat screen against the fake agent over real HTTP: a reply that streams
// text, calls a tool that makes a picture, and is stopped or finishes.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { resetControlToken } from "@/agent/client";
import { clearArtifactCache } from "@/agent/api/media";
import { startFakeAgent, type RunningFakeAgent } from "@/agent/api/testing/fake-agent";
import { resetAppStore, useAppStore } from "@/store";
import { ChatScreen } from "./chat-screen";

let agent: RunningFakeAgent;
const pictures: Blob[] = [];

beforeAll(async () => {
  agent = await startFakeAgent();
}, 20_000);
afterAll(async () => {
  await agent?.stop();
});
beforeEach(async () => {
  cleanup();
  await agent.control("/__control/reset");
  resetAppStore();
  resetControlToken();
  clearArtifactCache();
  pictures.length = 0;
  Object.assign(URL, {
    createObjectURL: (blob: Blob) => {
      pictures.push(blob);
      return `blob:picture-${pictures.length}`;
    },
  });
});

const picture = { index: 0, mediaType: "image/png", fileName: "evening.png", sizeBytes: 6144, url: "/api/artifacts/chat/evening.png" };
// The stream waits at each "$hold" until the test releases it, so every step in between shows.
const script = [
  ["conversation", { conversationIdentifier: "$conversation" }],
  ["token", { token: "Here is" }],
  ["$hold", null],
  ["token", { token: " a picture." }],
  ["toolCall", { identifier: "call-7", name: "generate_image", arguments: '{"prompt":"an evening"}' }],
  ["$hold", null],
  ["toolResult", { identifier: "call-7", name: "generate_image", text: "", isError: false, artifacts: [picture] }],
  ["token", { token: "It shows an **evening**." }],
  ["usage", { promptTokens: 310, completionTokens: 42, totalTokens: 352, tokensPerSecond: 28.5 }],
];

const release = () => agent.control("/__control/release", {});

// Each step waits for an answer from the fake agent, another process, over real HTTP: on a busy
// machine that takes longer than the one second a wait allows by default.
const overHttp = { timeout: 10_000 };

async function open(): Promise<void> {
  await agent.control("/__control/state", { chatScript: script });
  await act(() => useAppStore.getState().refresh());
  render(<ChatScreen />);
  const field = screen.getByPlaceholderText("Message…");
  fireEvent.change(field, { target: { value: "Paint me an evening" } });
  await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
}

const bubbles = () => [...document.querySelectorAll("[data-role]")].map((b) => b.textContent);

describe("a streamed reply from the fake agent", () => {
  it("arrives token by token with its tool call, the picture the tool made and the usage", async () => {
    await open();
    await vi.waitFor(() => expect(bubbles()).toEqual(["Paint me an evening", "Here is"]), overHttp);
    await release();
    await vi.waitFor(() => expect(screen.getByText("using generate_image…")).toBeTruthy(), overHttp);
    await release();
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Send" })).toBeTruthy(), overHttp);

    expect(bubbles()).toEqual(["Paint me an evening", "Here is a picture.", "It shows an evening."]);
    expect(screen.getByText("used generate_image")).toBeTruthy();
    const image = await screen.findByAltText("evening.png", {}, overHttp);
    expect(image.getAttribute("src")).toBe("blob:picture-1");
    expect(pictures[0]?.size).toBeGreaterThan(1000);
    expect(document.body.textContent).toContain("352 tokens · 28.5 tok/s");

    const sent = (await agent.requests()).filter((r) => r.path === "/api/chat");
    expect(sent.map((r) => JSON.parse(r.body))).toEqual([
      { node: "studio", nodeAddress: "100.64.0.1", capability: "qwen3:8b", conversationIdentifier: "", message: "Paint me an evening", tools: true },
    ]);
    expect(useAppStore.getState().activeConversation).toMatch(/^conv-\d+$/);
  });

  it("stops mid-stream, keeps what arrived and can send again in the same conversation", async () => {
    await open();
    await vi.waitFor(() => expect(bubbles()).toEqual(["Paint me an evening", "Here is"]), overHttp);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop" })));
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Send" })).toBeTruthy(), overHttp);
    expect(bubbles()).toEqual(["Paint me an evening", "Here is"]);
    expect(screen.queryByRole("alert")).toBeNull();
    const conversation = useAppStore.getState().activeConversation;
    expect(conversation).toMatch(/^conv-\d+$/);

    await agent.control("/__control/state", { chatScript: [["token", { token: "Again." }]] });
    const field = screen.getByPlaceholderText("Message…");
    fireEvent.change(field, { target: { value: "Go on" } });
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    await vi.waitFor(() => expect(bubbles()).toEqual(["Paint me an evening", "Here is", "Go on", "Again."]), overHttp);
    const sent = (await agent.requests()).filter((r) => r.path === "/api/chat").map((r) => JSON.parse(r.body) as { conversationIdentifier: string });
    expect(sent.map((b) => b.conversationIdentifier)).toEqual(["", conversation]);
  });
});
