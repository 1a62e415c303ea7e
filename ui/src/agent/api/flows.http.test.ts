// Store flows against the fake agent over real HTTP.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { resetControlToken } from "@/agent/client";
import { readCapability } from "@/agent/api/fleet";
import { resetAppStore, useAppStore } from "@/store";
import { clearArtifactCache } from "./media";
import { encodeBase64, followSessionEvents } from "@/agent/events";
import { applySessionEvent, emptyTranscript, type SessionTranscript } from "@/transcript";
import { startFakeAgent, type RunningFakeAgent } from "./testing/fake-agent";

let agent: RunningFakeAgent;

beforeAll(async () => {
  agent = await startFakeAgent();
}, 20_000);

afterAll(async () => {
  await agent?.stop();
});

beforeEach(async () => {
  await agent.control("/__control/reset");
  resetAppStore();
  resetControlToken();
  clearArtifactCache();
});

const state = () => useAppStore.getState();

describe("against the fake agent", () => {
  it("signs in: begins, polls until ready and attaches an enrolled device", async () => {
    vi.stubGlobal("open", vi.fn());
    await state().refresh();
    await state().beginLogin();
    expect(state().login).toEqual({
      phase: "",
      authorizeUrl: "",
      userCode: "",
      verificationUri: "",
      verificationUriComplete: "",
      failureReason: "",
    });
    const enrolls = (await agent.requests()).filter((r) => r.path === "/api/enroll");
    expect(enrolls.map((r) => JSON.parse(r.body))).toEqual([{ hostname: "", role: "" }]);
    const polls = (await agent.requests()).filter((r) => r.method === "GET" && r.path === "/api/login");
    expect(polls).toHaveLength(2);
  }, 15_000);

  it("streams a chat reply with a tool call into turns of a new conversation", async () => {
    await state().refresh();
    expect(state().selectedCapability?.identifier).toBe("qwen3:8b");
    await state().send("how many devices?");
    const turns = state().turns;
    expect(turns.map((t) => (t.kind === "turn" ? `${t.role}: ${t.content}` : `tool ${t.name} ${t.finished}`))).toEqual([
      "user: how many devices?",
      "assistant: Let me look.",
      "tool fleet_status true",
      "assistant: Two devices are online.",
    ]);
    expect(state().activeConversation).toBe("conv-1");
    expect(state().chatUsage?.totalTokens).toBe(20);
    expect(state().chatSession).toBeNull();
    expect(state().conversations.map((c) => c.Identifier)).toContain("conv-1");
    const chat = (await agent.requests()).find((r) => r.path === "/api/chat");
    expect(JSON.parse(chat?.body ?? "{}")).toEqual({
      node: "studio",
      nodeAddress: "100.64.0.1",
      capability: "qwen3:8b",
      conversationIdentifier: "",
      message: "how many devices?",
      tools: true,
    });
  });

  it("generates an image and loads its artifact from the agent once", async () => {
    await agent.control("/__control/state", {
      capabilities: [{ node: "studio", identifier: "sdxl", kind: "CAPABILITY_KIND_IMAGE_GENERATION", modality: "image" }],
    });
    await state().refresh();
    await state().generateImage("a red kite");
    const [image] = state().generatedImages;
    expect(image?.prompt).toBe("a red kite");
    expect(await image?.file.blob?.text()).toBe("PNG-BYTES-0");
    expect(image?.file.url).toMatch(/^blob:/);
    expect(state().image).toMatchObject({ generating: false, status: null, error: null });
    const downloads = (await agent.requests()).filter((r) => r.path === "/api/artifacts/gen-1/image-0.png");
    expect(downloads).toHaveLength(1);
  });

  it("leaves out an artifact that cannot be read back and says so", async () => {
    await agent.control("/__control/state", {
      capabilities: [{ node: "studio", identifier: "sdxl", kind: "CAPABILITY_KIND_IMAGE_GENERATION", modality: "image" }],
      generateScript: [
        ["started", {}],
        ["artifact", { index: 0, fileName: "lost.png", url: "/api/artifacts/gen-9/lost.png" }],
      ],
    });
    await state().refresh();
    await state().generateImage("x");
    expect(state().generatedImages).toEqual([]);
    expect(state().image.error).toBe("agent answered 404 on /api/artifacts/gen-9/lost.png");
    const tries = (await agent.requests()).filter((r) => r.path === "/api/artifacts/gen-9/lost.png");
    expect(tries).toHaveLength(2);
  });

  it("starts a model that fits: sets it up, follows it and selects the new capability", async () => {
    const served = { node: "studio", identifier: "sdxl-turbo", kind: "CAPABILITY_KIND_IMAGE_GENERATION", modality: "image" };
    await agent.control("/__control/state", { setupServes: { image: served } });
    await state().refresh();
    expect(state().image.selected).toBeNull();
    await state().planStart(readCapability({ ...served, state: "installed" }));
    expect(state().startFlows).toEqual({});
    expect(state().image.selected?.identifier).toBe("sdxl-turbo");
    const setupPosts = (await agent.requests()).filter((r) => r.method === "POST" && r.path.startsWith("/api/setup/image"));
    expect(setupPosts.map((r) => [r.path, JSON.parse(r.body)])).toEqual([
      ["/api/setup/image/plan", { model: "sdxl-turbo" }],
      ["/api/setup/image", { model: "sdxl-turbo" }],
    ]);
  }, 20_000);

  it("folds a session's relayed events into its transcript and resumes after the last sequence", async () => {
    const record = (sequence: number, kind: string, value: unknown) => ({
      sequence,
      kind,
      data: encodeBase64(new TextEncoder().encode(typeof value === "string" ? value : JSON.stringify(value))),
    });
    await agent.control("/__control/state", {
      sessionEvents: {
        "local/s1": [
          record(1, "agent-update", { type: "prompt", text: "fix the tests", by: "local" }),
          record(2, "output", "raw terminal bytes"),
          record(3, "agent-update", { type: "update", update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text: "Fixed — " } } }),
          record(4, "agent-update", { type: "update", update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text: "all green." } } }),
          record(5, "agent-update", { type: "turn", stopReason: "end_turn" }),
        ],
      },
    });
    const follow = async (from: number, start: SessionTranscript) => {
      let transcript = start;
      let ended = "";
      await followSessionEvents(
        "local",
        "s1",
        from,
        new AbortController().signal,
        (event) => {
          transcript = applySessionEvent(transcript, event.kind, new TextDecoder().decode(event.data), event.sequence);
        },
        (reason) => (ended = reason),
      );
      return { transcript, ended };
    };
    const first = await follow(0, emptyTranscript);
    expect(first.ended).toBe("the session ended");
    expect(first.transcript.items.map((i) => i.kind)).toEqual(["user", "agent", "turn"]);
    expect(first.transcript.sequence).toBe(5);
    expect(first.transcript.working).toBe(false);
    const resumed = await follow(first.transcript.sequence, first.transcript);
    expect(resumed.transcript).toBe(first.transcript);
  });
});
