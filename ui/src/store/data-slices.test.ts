import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const notices = vi.hoisted(() => [] as [string, string][]);
vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/look/notify", () => ({
  notifyIfUnfocused: (title: string, body: string) => notices.push([title, body]),
  showDesktopNotification: vi.fn(),
  windowFocused: () => false,
}));

import { readCapability, type Capability } from "@/agent/api/fleet";
import { readRuntime } from "@/agent/api/catalog";
import { resetControlToken } from "@/agent/client";
import { readSessionsOverview } from "@/agent/api/sessions";
import { clearArtifactCache } from "@/agent/api/media";
import { nodeManagers } from "@/agent/api/node-manager";
import { json, mockAgent, type Recorded } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "./index";
import { applyChatEvent, rebuildTurns, type ChatRun } from "./slices/chat";
import { planCosts, readStartPlan, setupNote } from "./slices/start-flows";

const state = () => useAppStore.getState();
const status = { enrolled: true, hostname: "studio", overlayAddress: "100.64.0.1" };
const nodes = { nodes: [{ hostname: "studio", overlayAddress: "100.64.0.1" }, { hostname: "desk", overlayAddress: "100.64.0.2" }] };

beforeEach(() => {
  resetAppStore();
  resetControlToken();
  clearArtifactCache();
  nodeManagers.clear();
  notices.length = 0;
});

afterEach(() => {
  vi.useRealTimers();
});

const capability = (extra: Record<string, unknown>): Capability =>
  readCapability({ node: "studio", identifier: "m", kind: "CAPABILITY_KIND_CHAT", modality: "chat", ...extra });

describe("chat stream events", () => {
  const run = (): ChatRun => ({
    conversationIdentifier: null,
    entries: [{ kind: "turn", role: "user", content: "q" }],
    streaming: "",
    error: null,
    stopped: false,
    collected: "",
    usage: null,
    runningActivities: new Map(),
  });

  it("splits a reply around its tool call and finishes unknown results", () => {
    const r = run();
    for (const [name, data] of [
      ["token", { token: "first" }],
      ["toolCall", { identifier: "t1", name: "search" }],
      ["toolResult", { identifier: "t1", isError: true, text: "denied", artifacts: [{ url: "/a" }] }],
      ["toolResult", { identifier: "t9", name: "ghost" }],
      ["token", { token: "second" }],
      ["failed", { reason: "overloaded" }],
      ["mystery", {}],
    ] as const) {
      applyChatEvent(r, name, data);
    }
    expect(r.entries.map((e) => (e.kind === "turn" ? e.content : `${e.name}:${e.finished}:${e.isError}:${e.note}`))).toEqual([
      "q",
      "first",
      "search:true:true:denied",
      "ghost:true:false:",
    ]);
    expect(r.streaming).toBe("second");
    expect(r.error).toBe("overloaded");
  });

  it("rebuilds stored turns with tool names, results and blanks left out", () => {
    const entries = rebuildTurns([
      { Role: "user", Content: "find it", ToolCallsJson: "", ToolCallIdentifier: "" },
      { Role: "assistant", Content: "  ", ToolCallsJson: '[{"identifier":"c1","name":"search"}]', ToolCallIdentifier: "" },
      { Role: "tool", Content: '{"isError":true,"text":"nope"}', ToolCallIdentifier: "c1", ToolCallsJson: "" },
      { Role: "tool", Content: "not json", ToolCallIdentifier: "c2", ToolCallsJson: "{broken" },
      { Role: "assistant", Content: "done", ToolCallsJson: "", ToolCallIdentifier: "" },
    ]);
    expect(entries).toEqual([
      { kind: "turn", role: "user", content: "find it" },
      { kind: "tool", identifier: "c1", name: "search", finished: true, isError: true, note: "nope", artifacts: [] },
      { kind: "tool", identifier: "c2", name: "a fleet tool", finished: true, isError: false, note: "", artifacts: [] },
      { kind: "turn", role: "assistant", content: "done" },
    ]);
  });
});

describe("sending a chat message", () => {
  const stream = (events: string) => new Response(events, { status: 200 });

  it("needs the node's overlay address", async () => {
    mockAgent();
    useAppStore.setState({ selectedCapability: capability({ node: "ghost" }) });
    await state().send("hi");
    expect(state().chatError).toBe("ghost is not reachable on the overlay right now");
    expect(state().chatSession).toBeNull();
  });

  it("ignores a second message while a reply runs and keeps the shown turns of another conversation", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const agent = mockAgent({
      "POST /api/chat": async () => {
        await gate;
        return stream('event: token\ndata: {"token":"late answer"}\n\n');
      },
    });
    useAppStore.setState({
      selectedCapability: capability({}),
      nodes: [{ hostname: "studio", overlayAddress: "100.64.0.1", online: true, thisDevice: true, daemonVersion: "", updateRequired: false, updateAvailable: false }],
      activeConversation: "c1",
      turns: [{ kind: "turn", role: "user", content: "old" }],
    });
    const first = state().send("hello");
    await vi.waitFor(() => expect(agent.calls.some((c) => c.path === "/api/chat")).toBe(true));
    await state().send("again");
    useAppStore.setState({ activeConversation: "c2", turns: [{ kind: "turn", role: "user", content: "other" }] });
    release();
    await first;
    expect(agent.calls.filter((c) => c.path === "/api/chat")).toHaveLength(1);
    expect(state().turns).toEqual([{ kind: "turn", role: "user", content: "other" }]);
    expect(state().chatSession).toBeNull();
  });

  it("a cancelled reply stops without an error", async () => {
    mockAgent({
      "POST /api/chat": (_b: unknown, call: Recorded) =>
        new Promise((_resolve, reject) => call.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))),
    });
    useAppStore.setState({
      selectedCapability: capability({}),
      nodes: [{ hostname: "studio", overlayAddress: "100.64.0.1", online: true, thisDevice: true, daemonVersion: "", updateRequired: false, updateAvailable: false }],
    });
    const sending = state().send("hello");
    await vi.waitFor(() => expect(state().chatSession).not.toBeNull());
    state().cancelChat();
    state().cancelChat();
    await sending;
    expect(state().chatError).toBeNull();
    expect(state().turns).toEqual([{ kind: "turn", role: "user", content: "hello" }]);
  });
});

describe("model start flows", () => {
  const image = readCapability({ node: "studio", identifier: "sdxl", kind: "CAPABILITY_KIND_IMAGE_GENERATION", modality: "image" });

  it.each([
    [{ downloadGigabytes: 0, estimatedMinutes: 5 }, []],
    [{ downloadGigabytes: 4.26, estimatedMinutes: 3 }, ["downloads 4.3 GB", "takes about 3 min"]],
    [{ downloadGigabytes: 1, displaces: [{ modality: "3d", name: "Hunyuan" }] }, ["downloads 1.0 GB", "stops Hunyuan (3D)"]],
  ])("costs of %j", (plan, costs) => {
    expect(planCosts(readStartPlan(plan))).toEqual(costs);
  });

  it.each([
    [{ phase: "engine", enginePercent: 41.6 }, "downloading the engine — 42%"],
    [{ phase: "model", modelFileName: "sdxl.safetensors" }, "downloading sdxl.safetensors…"],
    [{ phase: "starting" }, "starting the model…"],
    [{ phase: "queued" }, "setting up"],
  ])("note of %j", (progress, note) => {
    expect(setupNote({ enginePercent: 0, modelFileName: "", failureReason: "", downloadOnly: false, ...progress })).toBe(note);
  });

  it("a start that never gets busy leaves after three idle rounds and selects what serves", async () => {
    vi.useFakeTimers();
    let capabilities: unknown[] = [];
    mockAgent({
      "GET /api/status": status,
      "GET /api/conversations": { conversations: [] },
      "GET /api/nodes": nodes,
      "GET /api/capabilities": () => ({ capabilities }),
      "POST /api/setup/image/plan": { fits: true },
      "POST /api/setup/image": () => {
        capabilities = [{ node: "studio", identifier: "other", kind: "CAPABILITY_KIND_IMAGE_GENERATION" }, { node: "studio", identifier: "sdxl", kind: "CAPABILITY_KIND_IMAGE_GENERATION" }];
        return {};
      },
      "GET /api/setup": {},
      "GET /api/downloads": { setups: {} },
      "GET /api/models": {},
      "GET /api/runners": { runners: [] },
    });
    useAppStore.setState({ status: { ...state().status, ...status } as never });
    const starting = state().planStart(image);
    await vi.advanceTimersByTimeAsync(10);
    expect(state().startFlows.image).toMatchObject({ phase: "starting", note: "setting up" });
    await vi.advanceTimersByTimeAsync(2 * 1_200);
    expect(state().startFlows.image?.phase).toBe("starting");
    await vi.advanceTimersByTimeAsync(1_200);
    await starting;
    expect(state().startFlows).toEqual({});
    expect(state().image.selected?.identifier).toBe("sdxl");
  });

  it("dismissing a starting flow stops its loop and selects nothing", async () => {
    vi.useFakeTimers();
    const agent = mockAgent({
      "POST /api/setup/image/plan": { fits: true },
      "POST /api/setup/image": {},
      "GET /api/downloads": { setups: { image: { phase: "model" } } },
      "GET /api/setup": {},
    });
    useAppStore.setState({ status: { ...status } as never, downloads: { setups: { image: { phase: "model", enginePercent: 0, modelFileName: "", failureReason: "", downloadOnly: false } }, downloadJobs: [], models: [] } });
    const starting = state().planStart(image);
    await vi.advanceTimersByTimeAsync(1_300);
    expect(state().startFlows.image).toMatchObject({ phase: "starting", note: "downloading the model…" });
    state().dismissStart("image");
    await vi.advanceTimersByTimeAsync(1_300);
    await starting;
    expect(state().startFlows).toEqual({});
    expect(agent.paths()).not.toContain("GET /api/status");
  });

  it("a failed stop keeps the flow refused with the reason; a later plan replaces an older one", async () => {
    mockAgent({
      "POST /api/setup/image/plan": { fits: false, stopFirst: [{ modality: "voice", name: "Kokoro" }] },
      "POST /api/runners/voice/stop": json({ error: "runner is busy" }, 409),
    });
    useAppStore.setState({ status: { ...status } as never });
    await state().planStart(image);
    expect(state().startFlows.image).toMatchObject({ phase: "refused", stopping: null, stopFailure: null });
    await state().stopAndReplan("image", { modality: "voice", name: "Kokoro", gigabytes: 2 });
    expect(state().startFlows.image).toMatchObject({ phase: "refused", stopping: null, stopFailure: "agent answered 409 on /api/runners/voice/stop: {\"error\":\"runner is busy\"}" });
  });

  it("plans on another device through its path and names the node when planning fails", async () => {
    const agent = mockAgent({ "POST /api/nodes/desk/setup/image/plan": new Response("", { status: 502 }) });
    useAppStore.setState({ status: { ...status } as never });
    await state().planStart({ ...image, node: "desk" });
    expect(state().startFlows.image).toMatchObject({ phase: "failed", reason: "agent answered 502 on /api/nodes/desk/setup/image/plan: " });
    expect(agent.paths()).toEqual(["POST /api/nodes/desk/setup/image/plan"]);
  });
});

describe("sign-in", () => {
  it("lets only the newest attempt write and poll", async () => {
    vi.useFakeTimers();
    const opened = vi.fn();
    vi.stubGlobal("window", { open: opened });
    let posts = 0;
    const agent = mockAgent({
      "POST /api/login": async () => {
        posts += 1;
        if (posts === 1) await new Promise((r) => setTimeout(r, 500));
        return { phase: "waiting", userCode: `code-${posts}`, verificationUriComplete: "https://id.example.com/x" };
      },
      "GET /api/login": { phase: "waiting", userCode: "polled" },
    });
    const first = state().beginLogin();
    await vi.advanceTimersByTimeAsync(10);
    const second = state().beginLogin();
    await vi.advanceTimersByTimeAsync(600);
    expect(state().login.userCode).toBe("code-2");
    expect(opened).toHaveBeenCalledTimes(1);
    expect(opened).toHaveBeenCalledWith("https://id.example.com/x", "_blank");
    await vi.advanceTimersByTimeAsync(4_100);
    expect(agent.calls.filter((c) => c.path === "/api/login" && c.method === "GET")).toHaveLength(2);
    state().cancelLogin();
    await vi.advanceTimersByTimeAsync(4_100);
    expect(state().login.phase).toBe("");
    expect(agent.calls.filter((c) => c.path === "/api/login" && c.method === "GET").length).toBeLessThanOrEqual(3);
    await Promise.all([first, second]);
  });

  it("removing this device with everything false disconnects and empties the lists", async () => {
    const agent = mockAgent({ "POST /api/reset": {}, "GET /api/status": { enrolled: false } });
    useAppStore.setState({ screen: "chat", turns: [{ kind: "turn", role: "user", content: "x" }], chosenSetupModels: { image: "a" }, setupGuideActive: true });
    const onError = vi.fn();
    await state().removeThisDevice(false, onError);
    expect(onError).not.toHaveBeenCalled();
    expect(agent.bodyOf("POST /api/reset")).toEqual({ scope: "disconnect" });
    expect(state()).toMatchObject({ screen: "sessions", turns: [], chosenSetupModels: {}, setupGuideActive: false, nodes: [] });
  });
});

describe("local models", () => {
  it("keeps the last downloads when the agent is down", async () => {
    mockAgent();
    const downloads = { setups: {}, downloadJobs: [], models: [] };
    useAppStore.setState({ downloads, runners: [{ modality: "chat" } as never] });
    await state().refreshSetup();
    expect(state().setup).toBeNull();
    expect(state().downloads).toBe(downloads);
    expect(state().runners).toEqual([]);
  });

  it("a watch that finds the setup ready ends after one round, refreshes and notifies once", async () => {
    vi.useFakeTimers();
    const agent = mockAgent({
      "GET /api/setup": {},
      "GET /api/downloads": { setups: { music: { phase: "ready" } } },
      "GET /api/status": status,
      "GET /api/conversations": { conversations: [] },
    });
    const watch = state().watchModalitySetup("music");
    void state().watchModalitySetup("music");
    await vi.advanceTimersByTimeAsync(1_200);
    await watch;
    expect(notices).toEqual([["Music is ready", "Set up on this machine and serving now."]]);
    expect(agent.calls.filter((c) => c.path === "/api/status")).toHaveLength(1);
    expect(agent.calls.filter((c) => c.path === "/api/setup")).toHaveLength(2);
  });

  it("reports a failed setup with the agent's reason", async () => {
    vi.useFakeTimers();
    mockAgent({ "GET /api/setup": {}, "GET /api/downloads": { setups: { voice: { phase: "failed", failureReason: "disk full" } } } });
    const watch = state().watchModalitySetup("voice");
    await vi.advanceTimersByTimeAsync(1_200);
    await watch;
    expect(notices).toEqual([["Voice setup failed", "disk full"]]);
  });

  it("refreshes the catalog only once at a time", async () => {
    const agent = mockAgent({ "POST /api/setup/catalog/refresh": {} });
    await Promise.all([state().refreshModelCatalog(), state().refreshModelCatalog()]);
    expect(agent.calls.filter((c) => c.path === "/api/setup/catalog/refresh")).toHaveLength(1);
    expect(state().catalogRefreshing).toBe(false);
  });

  it.each([
    {
      action: (onError: (m: string) => void) => state().downloadModel("video", "ltx", onError),
      failing: "POST /api/models/download",
      error: "could not start the download",
      afterwards: ["GET /api/downloads"],
    },
    {
      action: (onError: (m: string) => void) => state().cancelDownload("image", "sdxl", onError),
      failing: "POST /api/models/download/cancel",
      error: "could not cancel the download",
      afterwards: ["GET /api/models", "GET /api/downloads"],
    },
    {
      action: (onError: (m: string) => void) => state().stopServing("chat", onError),
      failing: "POST /api/runners/chat/stop",
      error: "could not stop serving",
      afterwards: ["GET /api/status", "GET /api/setup"],
    },
    {
      action: (onError: (m: string | null) => void) => state().stopServingOn("desk", "chat", onError),
      failing: "POST /api/nodes/desk/runners/chat/stop",
      error: "could not stop serving on desk",
      afterwards: ["GET /api/status", "GET /api/setup"],
    },
    {
      action: (onError: (m: string) => void) => state().deleteModelGroup("image", "sdxl", onError),
      failing: "POST /api/models/group/delete",
      error: "could not remove the model",
      afterwards: ["GET /api/models", "GET /api/setup"],
    },
    {
      action: (onError: (m: string) => void) => state().deleteModel("image", "sdxl.gguf", onError),
      failing: "DELETE /api/models/image/sdxl.gguf",
      error: "could not remove the model",
      afterwards: ["GET /api/models"],
    },
  ])("after a failed $failing, tells the caller and still does what follows", async ({ action, failing, error, afterwards }) => {
    vi.useFakeTimers();
    const agent = mockAgent({ [failing]: new TypeError(""), "GET /api/downloads": { setups: {} } });
    const onError = vi.fn();
    const done = action(onError);
    await vi.advanceTimersByTimeAsync(1_200);
    await done;
    expect(onError.mock.calls).toEqual([[error]]);
    const after = agent.paths().slice(agent.paths().indexOf(failing) + 1);
    expect(after).toEqual(expect.arrayContaining(afterwards));
  });

  it("passes the agent's message or the fallback to the caller", async () => {
    mockAgent({ "POST /api/models/download": new TypeError(""), "GET /api/downloads": { setups: {} } });
    const onError = vi.fn();
    await state().downloadModel("image", "sdxl", onError);
    expect(onError).toHaveBeenCalledWith("could not start the download");
    expect(state().chosenSetupModels).toEqual({ image: "sdxl" });
  });
});

describe("another device's manager", () => {
  it("keeps what arrived before a failed read, reads telemetry anyway, and a refresh error clears but an action error stays", async () => {
    const agent = mockAgent({
      "GET /api/nodes/desk/setup": { suggestedHostname: "desk" },
      "GET /api/nodes/desk/downloads": { setups: { image: { phase: "model" } } },
      "GET /api/nodes/desk/runners": json({ error: "runner list broke" }, 500),
      "GET /api/nodes/desk/telemetry": { gpus: [{ name: "A" }] },
    });
    state().toggleNodeManagement("desk");
    const manager = state().managedNode!;
    await vi.waitFor(() => expect(manager.refreshing).toBe(false));
    await manager.refresh();
    expect(manager.setup?.suggestedHostname).toBe("desk");
    expect(manager.downloads?.setups.image?.phase).toBe("model");
    expect(manager.runners).toEqual([]);
    expect(manager.telemetry?.gpus[0]?.name).toBe("A");
    expect(manager.lastError).toMatch(/^agent answered 500 on \/api\/nodes\/desk\/runners/);
    expect(state().managedNodeVersion).toBeGreaterThan(0);

    agent.route("GET /api/nodes/desk/runners", { runners: [] });
    agent.route("GET /api/nodes/desk/models", {});
    await manager.refresh();
    expect(manager.lastError).toBeNull();

    agent.route("POST /api/nodes/desk/setup/image/dismiss", json({ error: "not now" }, 409));
    await manager.dismissSetup("image");
    expect(manager.lastError).toMatch(/not now/);
    await manager.refresh();
    expect(manager.lastError).toMatch(/not now/);
  });

  it("reuses the same manager when a host is managed again", () => {
    mockAgent();
    state().toggleNodeManagement("desk");
    const first = state().managedNode;
    first!.chosenSetupModels = { chat: "x" };
    state().toggleNodeManagement("desk");
    expect(state().managedNode).toBeNull();
    state().toggleNodeManagement("desk");
    expect(state().managedNode).toBe(first);
    expect(state().managedNode?.chosenSetupModels).toEqual({ chat: "x" });
  });
});

describe("media generation", () => {
  const withVideo = () =>
    useAppStore.setState({
      nodes: [{ hostname: "studio", overlayAddress: "100.64.0.1", online: true, thisDevice: true, daemonVersion: "", updateRequired: false, updateAvailable: false }],
      video: { selected: readCapability({ node: "studio", identifier: "wan" }), generating: false, status: null, error: null },
      voice: { selected: readCapability({ node: "studio", identifier: "kokoro" }), generating: false, status: null, error: null },
      transcription: { selected: readCapability({ node: "studio", identifier: "whisper" }), generating: false, status: null, error: null },
    });
  const artifact = (index: number) =>
    `event: artifact\ndata: ${JSON.stringify({ index, fileName: `c${index}.mp4`, url: `/api/artifacts/v/c${index}.mp4` })}\n\n`;

  it("stores one clip with its files in index order and notifies", async () => {
    mockAgent({
      "POST /api/generate": new Response(`event: started\ndata: {}\n\n${artifact(2)}${artifact(0)}${artifact(1)}`),
      "GET /api/artifacts/v/c0.mp4": new Response("0"),
      "GET /api/artifacts/v/c1.mp4": new Response("1"),
      "GET /api/artifacts/v/c2.mp4": new Response("2"),
    });
    withVideo();
    useAppStore.setState({ videoQuality: "high" });
    await state().generateVideo("waves");
    expect(state().generatedClips.map((c) => c.files.map((f) => f.artifact.index))).toEqual([[0, 1, 2]]);
    expect(notices).toEqual([["Video ready", "3 artifacts from studio"]]);
  });

  it("a failed event alone leaves the error and sends no notification", async () => {
    const agent = mockAgent({ "POST /api/generate": new Response('event: failed\ndata: {"reason":"out of memory"}\n\n') });
    withVideo();
    await state().generateSpeech("hello", "af_bella");
    expect(state().voice).toMatchObject({ generating: false, status: null, error: "out of memory" });
    expect(state().generatedSpeech).toEqual([]);
    expect(notices).toEqual([]);
    expect(agent.bodyOf("POST /api/generate")).toEqual({
      node: "studio",
      nodeAddress: "100.64.0.1",
      capability: "kokoro",
      prompt: "hello",
      lyrics: "",
      inputImageBase64: "",
      inputImageMediaType: "",
      voice: "af_bella",
      quality: "",
    });
  });

  it("stores a blank transcript as nothing recognised", async () => {
    mockAgent({ "POST /api/transcribe": { text: "   " } });
    withVideo();
    await state().transcribe("AAAA", "audio/wav", "memo.wav");
    expect(state().transcriptions).toEqual([{ sourceLabel: "memo.wav", text: "(nothing recognized)" }]);
    expect(state().transcription).toMatchObject({ generating: false, status: null, error: null });
  });
});

describe("catalog and sessions loads", () => {
  it("records missing and failed lists and keeps the last failure's message", async () => {
    mockAgent({
      "GET /api/providers": new Response("", { status: 404 }),
      "GET /api/gateway/models": json({ error: "directory unavailable" }, 500),
    });
    await state().loadRuntimes();
    await state().loadModels();
    expect(state()).toMatchObject({
      runtimesAvailability: "missing",
      modelsAvailability: "failed",
      useFailure: "directory unavailable",
    });
  });

  it("shows the newest of its reads and live updates: an answer that began before what the list shows is not used", async () => {
    const answers: ((value: unknown) => void)[] = [];
    mockAgent({ "GET /api/providers": () => new Promise((done) => answers.push(done)) });
    const runtimes = (name: string) => ({ providers: [{ name }] });
    const names = () => state().runtimes.map((r) => r.name);
    const tick = () => new Promise((r) => setTimeout(r, 0));

    // A read under way, then the live feed delivers: the read's answer is older.
    const first = state().loadRuntimes();
    await tick();
    state().applyRuntimes([readRuntime({ name: "live" })]);
    answers[0]!(runtimes("before the update"));
    await first;
    expect(names()).toEqual(["live"]);

    // Two reads under way on a slow agent, the later one answering first.
    const older = state().loadRuntimes();
    const newer = state().loadRuntimes();
    await tick();
    answers[2]!(runtimes("newer"));
    await newer;
    answers[1]!(runtimes("older"));
    await older;
    expect(names()).toEqual(["newer"]);
    expect(state().runtimesAvailability).toBe("ready");
  });

  it("forgets a session of this device at once and leaves other devices' lists", async () => {
    mockAgent({ "POST /api/sessions/local/a/forget": {}, "POST /api/sessions/desk/b/forget": {} });
    const overview = readSessionsOverview({
      devices: [
        { node: "local", thisDevice: true, sessions: [{ identifier: "a" }] },
        { node: "desk", sessions: [{ identifier: "b" }] },
      ],
    });
    useAppStore.setState({ sessions: overview, openSession: { node: "local", identifier: "a" }, screen: "session" });
    const [here, there] = overview.devices;
    await state().forgetSession(there!.sessions[0]!);
    expect(state().sessions).toBe(overview);
    await state().forgetSession(here!.sessions[0]!);
    expect(state().sessions?.devices[0]?.sessions).toEqual([]);
    expect(state()).toMatchObject({ openSession: null, screen: "sessions" });
  });

  it("a failed forget changes nothing", async () => {
    mockAgent({ "POST /api/sessions/local/a/forget": json({ error: "still running" }, 409) });
    const overview = readSessionsOverview({ devices: [{ node: "local", thisDevice: true, sessions: [{ identifier: "a" }] }] });
    useAppStore.setState({ sessions: overview });
    await expect(state().forgetSession(overview.devices[0]!.sessions[0]!)).rejects.toThrow("still running");
    expect(state().sessions).toBe(overview);
  });
});

describe("conversations and enrolment", () => {
  it("opens a conversation whose read fails as an empty one", async () => {
    mockAgent({ "GET /api/conversations/c%201": new Response("", { status: 500 }) });
    useAppStore.setState({ turns: [{ kind: "turn", role: "user", content: "old" }], chatError: "x" });
    await state().openConversation("c 1");
    expect(state()).toMatchObject({ activeConversation: "c 1", screen: "chat", chatError: null, turns: [] });
  });

  it("a failed delete changes nothing; a delete of the active conversation clears it", async () => {
    const agent = mockAgent({ "DELETE /api/conversations/c1": json({ error: "locked" }, 423) });
    const conversations = [{ Identifier: "c1" }, { Identifier: "c2" }] as never;
    useAppStore.setState({ activeConversation: "c1", conversations, turns: [{ kind: "turn", role: "user", content: "x" }] });
    await expect(state().deleteConversation("c1")).rejects.toThrow("locked");
    expect(state().activeConversation).toBe("c1");
    agent.route("DELETE /api/conversations/c1", new Response(null, { status: 204 }));
    await state().deleteConversation("c1");
    expect(state()).toMatchObject({ activeConversation: null, turns: [], chatUsage: null });
  });

  it.each([
    ["enrolment with a key", (done: (e: string | null) => void) => state().enroll("https://hs.example", "key-123456789", "box", done), "enrollment failed"],
    ["onboarding", (done: (e: string | null) => void) => state().completeOnboarding("box", "both", done), "could not connect this device"],
  ])("%s passes the fallback text when the failure has no words", async (_n, run, text) => {
    mockAgent({ "POST /api/enroll": new TypeError("") });
    const done = vi.fn();
    await run(done);
    expect(done).toHaveBeenCalledWith(text);
  });

  it("onboarding turns the setup guide on together with the new status", async () => {
    const agent = mockAgent({ "POST /api/enroll": { enrolled: true, hostname: "box" } });
    const done = vi.fn();
    await state().completeOnboarding("box", "client", done);
    expect(done).toHaveBeenCalledWith(null);
    expect(agent.bodyOf("POST /api/enroll")).toEqual({ hostname: "box", role: "client" });
    expect(state().setupGuideActive).toBe(true);
  });
});
