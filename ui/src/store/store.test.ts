import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readCapability, readNode, readNodeProfile, readAgentStatus, type Capability } from "@/agent/api/fleet";
import { readSessionsOverview, readTunnels } from "@/agent/api/sessions";
import { resetControlToken } from "@/agent/client";
import { resetAppStore, useAppStore } from "./index";
import { overlayAddressOf, slotOf } from "./slices/fleet";

type Routes = Record<string, () => Response>;
const browserFetch = vi.fn<(url: string, init?: RequestInit) => Promise<Response>>();

function serve(routes: Routes) {
  browserFetch.mockImplementation(async (url, init) => {
    const key = `${init?.method ?? "GET"} ${url.replace("http://127.0.0.1:36121", "")}`;
    const route = routes[key];
    if (!route) return new Response("404 page not found", { status: 404 });
    return route();
  });
}
const json = (value: unknown) => () => new Response(JSON.stringify(value), { status: 200 });
const requested = () => browserFetch.mock.calls.map(([url, init]) => `${init?.method ?? "GET"} ${url.replace("http://127.0.0.1:36121", "")}`);

const chat = (node: string, identifier: string, extra: Record<string, unknown> = {}): Capability =>
  readCapability({ node, identifier, kind: "CAPABILITY_KIND_CHAT", ...extra });

beforeEach(() => {
  resetAppStore();
  resetControlToken();
  browserFetch.mockReset();
  vi.stubGlobal("fetch", browserFetch);
});
afterEach(() => vi.unstubAllGlobals());

describe("navigation", () => {
  it.each([
    ["keys", "apiKeys"],
    ["problems", "feedback"],
    ["account", "settings"],
    ["privacy", "settings"],
  ])("openSettings(%s) shows %s and keeps the tab", (tab, screen) => {
    useAppStore.getState().openSettings(tab);
    expect(useAppStore.getState()).toMatchObject({ settingsTab: tab, screen });
  });

  it.each([
    ["access", "access"],
    ["sharing", "access"],
    ["hardware", "hardware"],
    ["runtimes", "runners"],
    ["anything", "devices"],
  ])("openDevices(%s) shows %s", (tab, screen) => {
    useAppStore.getState().openDevices(tab);
    expect(useAppStore.getState()).toMatchObject({ devicesTab: tab, screen });
  });

  it("remembers the last media screen only for media keys", () => {
    const s = () => useAppStore.getState();
    s().setScreen("video");
    s().setScreen("chat");
    expect(s()).toMatchObject({ screen: "chat", studioScreen: "video" });
    s().openDevice("laptop");
    expect(s()).toMatchObject({ screen: "device", selectedDevice: "laptop" });
  });

  it("lowers reachability only after start-up has settled", () => {
    const s = () => useAppStore.getState();
    s().reportReachability(false);
    expect(s().agentReachable).toBe(true);
    s().markStartupSettled(true);
    s().reportReachability(false);
    expect(s().agentReachable).toBe(false);
    s().reportReachability(true);
    expect(s().agentReachable).toBe(true);
    s().markStartupSettled(false);
    expect(s()).toMatchObject({ startupSettled: true, agentReachable: false });
  });
});

describe("records", () => {
  it("reads a node: strips one leading v, leaves out absent optional keys", () => {
    const bare = readNode({ hostname: "a", daemonVersion: "vv1.2", badge: "", permissions: "all", degraded: false });
    expect(bare).toEqual({
      hostname: "a",
      overlayAddress: "",
      online: false,
      thisDevice: false,
      daemonVersion: "v1.2",
      updateRequired: false,
      updateAvailable: false,
    });
    expect("badge" in bare).toBe(false);
    const full = readNode({ badge: "new", permissions: ["chat", 3], lastSeen: "t", unreachable: "why", degraded: true });
    expect(full).toMatchObject({ badge: "new", permissions: ["chat"], lastSeen: "t", unreachable: "why", degraded: true });
  });

  it.each([
    [{}, true, undefined],
    [{ canStop: false, state: "serving" }, false, "serving"],
    [{ canStop: "no", state: "starting" }, true, undefined],
    [{ state: "unsupported" }, true, "unsupported"],
  ])("reads a capability %j", (raw, canStop, state) => {
    const c = readCapability(raw);
    expect(c.canStop).toBe(canStop);
    expect(c.state).toBe(state);
    expect("state" in c).toBe(state !== undefined);
  });

  it("reads a status leniently and its update only when present", () => {
    expect(readAgentStatus({ enrolled: "yes", localCapabilities: ["chat", 1], update: null })).toMatchObject({
      enrolled: false,
      localCapabilities: ["chat"],
      update: null,
    });
    expect(readAgentStatus({ update: { available: true, phase: 3 } }).update).toMatchObject({ available: true, phase: "" });
    expect(readAgentStatus("garbage").hostname).toBe("");
  });

  it("reads a profile from its nested object", () => {
    expect(
      readNodeProfile({ hostname: "h", gpuName: "ignored", profile: { gpuName: "RTX", runtimes: [{ name: "ollama", shared: true }] } }),
    ).toEqual({
      hostname: "h",
      gpuName: "RTX",
      backend: "",
      usableMemoryGigabytes: 0,
      runtimes: [{ name: "ollama", displayName: "", runtimeClass: "", shared: true, reachable: false, installed: false }],
    });
  });
});

describe("fleet", () => {
  const status = { enrolled: true, hostname: "studio", accountName: "a" };

  it("refresh reads status, conversations, nodes and capabilities and selects", async () => {
    serve({
      "GET /api/status": json(status),
      "GET /api/conversations": json({ conversations: [{ Identifier: "c1", Title: "Hi" }] }),
      "GET /api/nodes": json({ nodes: [{ hostname: "studio", overlayAddress: "100.64.0.1" }] }),
      "GET /api/capabilities": json({
        capabilities: [
          { node: "studio", identifier: "m1", kind: "CAPABILITY_KIND_CHAT", canStop: false },
          { node: "studio", identifier: "m2", kind: "CAPABILITY_KIND_CHAT" },
          { node: "studio", identifier: "img", kind: "CAPABILITY_KIND_IMAGE_GENERATION" },
        ],
      }),
    });
    await useAppStore.getState().refresh();
    const s = useAppStore.getState();
    expect(s.status?.hostname).toBe("studio");
    expect(s.conversations.map((c) => c.Identifier)).toEqual(["c1"]);
    expect(s.nodes).toHaveLength(1);
    expect(s.selectedCapability?.identifier).toBe("m2");
    expect(s.image.selected?.identifier).toBe("img");
    expect(s.video.selected).toBeNull();
  });

  it("a reload that brings the same data keeps the lists as they were, and one that brings new data replaces them", async () => {
    const models = (state: string) => ({
      models: [
        { name: "desk/qwen3:8b", node: "desk", runtime: "ollama", model: "qwen3:8b", modality: "chat", state, worksWith: ["codex"], online: true },
        { name: "desk/nomic", node: "desk", runtime: "ollama", model: "nomic", modality: "embeddings", state: "serving", worksWith: [], online: true },
      ],
    });
    let directory = models("serving");
    serve({
      "GET /api/status": json(status),
      "GET /api/conversations": json({ conversations: [{ Identifier: "c1", Title: "Hi" }] }),
      "GET /api/nodes": json({ nodes: [{ hostname: "studio", overlayAddress: "100.64.0.1" }] }),
      "GET /api/capabilities": json({ capabilities: [{ node: "studio", identifier: "m1", kind: "CAPABILITY_KIND_CHAT" }] }),
      "GET /api/capabilities?state=all": json({ capabilities: [{ node: "studio", identifier: "m2", kind: "CAPABILITY_KIND_CHAT", state: "installed" }] }),
      "GET /api/gateway/models": () => new Response(JSON.stringify(directory), { status: 200 }),
    });
    const reload = async () => {
      await useAppStore.getState().refresh();
      await useAppStore.getState().refreshStartable();
      await useAppStore.getState().loadModels();
      const s = useAppStore.getState();
      return [s.conversations, s.nodes, s.capabilities, s.selectedCapability, s.startableCapabilities, s.modelDirectory];
    };
    const first = await reload();
    expect(first.every((value) => value !== null)).toBe(true);
    const second = await reload();
    second.forEach((value, i) => expect(value).toBe(first[i]));
    directory = models("installed");
    const third = await reload();
    expect(third[5]).not.toBe(first[5]);
    expect(useAppStore.getState().modelDirectory?.models[0]?.state).toBe("installed");
    expect(third.slice(0, 5)).toEqual(first.slice(0, 5));
  });

  it("an unenrolled agent gets empty lists without asking for them", async () => {
    serve({ "GET /api/status": json({ enrolled: false }), "GET /api/conversations": json({ conversations: [] }) });
    useAppStore.setState({ nodes: [readNode({ hostname: "old" })] });
    await useAppStore.getState().refresh();
    expect(requested()).toEqual(["GET /api/status", "GET /api/conversations"]);
    expect(useAppStore.getState().nodes).toEqual([]);
  });

  it("a failed status keeps the previous one and reports the agent unreachable once settled", async () => {
    serve({});
    useAppStore.setState({ status: readAgentStatus(status), startupSettled: true });
    await useAppStore.getState().refresh();
    expect(useAppStore.getState().status?.hostname).toBe("studio");
    expect(useAppStore.getState().agentReachable).toBe(false);
  });

  it("moves a vanished chat selection to the first stoppable one, keeping the other slot fields", () => {
    const store = useAppStore.getState();
    useAppStore.setState({
      selectedCapability: chat("a", "gone"),
      image: { selected: null, generating: true, status: "working", error: null },
    });
    store.applyFleet([], [chat("a", "fixed", { canStop: false }), chat("b", "stoppable")]);
    expect(useAppStore.getState().selectedCapability?.identifier).toBe("stoppable");
    expect(useAppStore.getState().image).toEqual({ selected: null, generating: true, status: "working", error: null });

    store.applyFleet([], [chat("a", "fixed", { canStop: false })]);
    expect(useAppStore.getState().selectedCapability?.identifier).toBe("fixed");
    store.applyFleet([], [chat("a", "fixed", { canStop: false }), chat("b", "stoppable")]);
    expect(useAppStore.getState().selectedCapability?.identifier).toBe("fixed");
  });

  it("keeps profiles unless new ones are given", () => {
    const store = useAppStore.getState();
    store.applyFleet([], [], [readNodeProfile({ hostname: "h", profile: { gpuName: "RTX" } })]);
    store.applyFleet([], []);
    expect(Object.keys(useAppStore.getState().profiles)).toEqual(["h"]);
  });

  it("refreshStartable keeps what could be started but does not serve", async () => {
    serve({
      "GET /api/capabilities?state=all": json({
        capabilities: [
          { identifier: "a", state: "serving" },
          { identifier: "b", state: "installed" },
          { identifier: "c" },
          { identifier: "d", state: "available" },
        ],
      }),
    });
    useAppStore.setState({ status: readAgentStatus(status) });
    await useAppStore.getState().refreshStartable();
    expect(useAppStore.getState().startableCapabilities.map((c) => c.identifier)).toEqual(["b", "d"]);
  });

  it.each([
    ["this device", "studio", "/api/setup/chat"],
    ["another device", "my laptop", "/api/nodes/my%20laptop/setup/chat"],
  ])("selecting a ready chat model on %s asks it to serve", async (_name, node, path) => {
    serve({ [`POST ${path}`]: json({}) });
    useAppStore.setState({ status: readAgentStatus(status) });
    useAppStore.getState().selectCapability("chat", chat(node, "m", { residency: "ready" }));
    await vi.waitFor(() => expect(requested()).toEqual([`POST ${path}`]));
    expect(browserFetch.mock.calls[0]?.[1]?.body).toBe('{"model":"m"}');
  });

  it("selecting a model that is not ready, or for another slot, sends nothing", async () => {
    useAppStore.getState().selectCapability("chat", chat("studio", "m"));
    useAppStore.getState().selectCapability("voice", chat("studio", "v", { residency: "ready" }));
    await Promise.resolve();
    expect(browserFetch).not.toHaveBeenCalled();
    expect(useAppStore.getState().voice.selected?.identifier).toBe("v");
  });

  it.each([
    ["chat", "chat"],
    ["3d", "threeDimensional"],
    ["speechToText", "transcription"],
    ["voice", "voice"],
    ["coding", null],
  ])("slotOf(%s) is %s", (modality, slot) => {
    expect(slotOf(modality)).toBe(slot);
  });

  it("finds a capability's overlay address only on a known node with an address", () => {
    useAppStore.setState({ nodes: [readNode({ hostname: "a", overlayAddress: "100.64.0.9" }), readNode({ hostname: "b" })] });
    const s = useAppStore.getState();
    expect(overlayAddressOf(s, chat("a", "x"))).toBe("100.64.0.9");
    expect(overlayAddressOf(s, chat("b", "x"))).toBeNull();
    expect(overlayAddressOf(s, chat("c", "x"))).toBeNull();
  });
});

describe("sessions and forwards: the newest word wins", () => {
  const overview = (name: string) => ({ devices: [{ node: name, hostname: name, thisDevice: true, sessions: [] }] });
  const tunnels = (name: string) => ({ forwards: [{ node: name, forwardable: "web", localPort: 3000 }] });

  it.each([
    { what: "sessions", path: "/api/sessions", answer: overview, load: "loadSessions", apply: "applySessions", read: () => useAppStore.getState().sessions?.devices[0]?.node },
    { what: "forwards", path: "/api/tunnels", answer: tunnels, load: "loadTunnels", apply: "applyTunnels", read: () => useAppStore.getState().tunnels?.forwards[0]?.node },
  ] as const)("$what: a slow older read loses to a newer read and to the live channel", async ({ path, answer, load, apply, read }) => {
    const releases: ((name: string) => void)[] = [];
    browserFetch.mockImplementation(async (url) => {
      if (url.replace("http://127.0.0.1:36121", "") !== path) return new Response("{}", { status: 200 });
      const name = await new Promise<string>((r) => releases.push(r));
      return new Response(JSON.stringify(answer(name)), { status: 200 });
    });
    const store = useAppStore.getState();
    const older = store[load]();
    const newer = store[load]();
    await vi.waitFor(() => expect(releases).toHaveLength(2));
    releases[1]!("newer");
    await newer;
    releases[0]!("older");
    await older;
    expect(read()).toBe("newer");

    // A read under way when the channel speaks: the channel's word stands.
    const during = store[load]();
    await vi.waitFor(() => expect(releases).toHaveLength(3));
    if (apply === "applySessions") store.applySessions(readSessionsOverview(overview("live")));
    else store.applyTunnels(readTunnels(tunnels("live")));
    releases[2]!("stale");
    await during;
    expect(read()).toBe("live");
  });

  it("a failed older read does not mark a newer answer unavailable", async () => {
    const releases: ((ok: boolean) => void)[] = [];
    browserFetch.mockImplementation(async () => {
      const ok = await new Promise<boolean>((r) => releases.push(r));
      return ok ? new Response(JSON.stringify(overview("newer")), { status: 200 }) : new Response("down", { status: 503 });
    });
    const older = useAppStore.getState().loadSessions();
    const newer = useAppStore.getState().loadSessions();
    await vi.waitFor(() => expect(releases).toHaveLength(2));
    releases[1]!(true);
    await newer;
    releases[0]!(false);
    await older;
    expect(useAppStore.getState()).toMatchObject({ sessionsAvailability: "ready" });
  });
});

describe("refresh racing the live channels", () => {
  it("keeps what a channel wrote while the reads were under way", async () => {
    let releaseStatus: () => void = () => undefined;
    browserFetch.mockImplementation(async (url) => {
      const path = url.replace("http://127.0.0.1:36121", "");
      if (path === "/api/status") {
        await new Promise<void>((r) => (releaseStatus = r));
        return new Response(JSON.stringify({ enrolled: true, hostname: "stale" }), { status: 200 });
      }
      if (path === "/api/capabilities") {
        return new Response(JSON.stringify({ capabilities: [{ node: "n", identifier: "stale" }] }), { status: 200 });
      }
      return new Response(JSON.stringify({}), { status: 200 });
    });
    const pending = useAppStore.getState().refresh();
    await vi.waitFor(() => expect(browserFetch).toHaveBeenCalled());
    useAppStore.setState({ status: readAgentStatus({ enrolled: true, hostname: "live" }) });
    useAppStore.getState().applyFleet([], [chat("n", "live")]);
    releaseStatus();
    await pending;
    const s = useAppStore.getState();
    expect(s.status?.hostname).toBe("live");
    expect(s.capabilities.map((c) => c.identifier)).toEqual(["live"]);
    expect(s.selectedCapability?.identifier).toBe("live");
  });

  it.each([
    { answersFirst: "older", olderStatus: "answers" },
    { answersFirst: "newer", olderStatus: "answers" },
    { answersFirst: "newer", olderStatus: "fails" },
  ] as const)("two overlapping refreshes keep the newer one's answers when the $answersFirst answers first and the older's status $olderStatus", async ({ answersFirst, olderStatus }) => {
    // Each refresh's reads wait for its own release; the older one's lists say "older".
    const releases: (() => void)[] = [];
    let statusReads = 0;
    let answering = 0;
    browserFetch.mockImplementation(async (url) => {
      const path = url.replace("http://127.0.0.1:36121", "");
      if (path === "/api/status") {
        const run = statusReads++;
        await new Promise<void>((r) => (releases[run] = r));
        answering = run;
        if (run === 0 && olderStatus === "fails") return new Response("down", { status: 503 });
        return new Response(JSON.stringify({ enrolled: true, hostname: run === 0 ? "older" : "newer" }), { status: 200 });
      }
      const name = answering === 0 ? "older" : "newer";
      if (path === "/api/conversations") return new Response(JSON.stringify({ conversations: [{ Identifier: name }] }), { status: 200 });
      if (path === "/api/nodes") return new Response(JSON.stringify({ nodes: [{ hostname: name }] }), { status: 200 });
      if (path === "/api/capabilities") {
        return new Response(JSON.stringify({ capabilities: [{ node: name, identifier: name, kind: "CAPABILITY_KIND_CHAT" }] }), { status: 200 });
      }
      return new Response("{}", { status: 200 });
    });
    useAppStore.getState().markStartupSettled(true);
    const older = useAppStore.getState().refresh();
    const newer = useAppStore.getState().refresh();
    await vi.waitFor(() => expect(releases).toHaveLength(2));
    const order = answersFirst === "older" ? [0, 1] : [1, 0];
    releases[order[0]!]!();
    await (answersFirst === "older" ? older : newer);
    releases[order[1]!]!();
    await Promise.all([older, newer]);

    const s = useAppStore.getState();
    expect(s.status?.hostname).toBe("newer");
    expect(s.conversations.map((c) => c.Identifier)).toEqual(["newer"]);
    expect(s.nodes.map((n) => n.hostname)).toEqual(["newer"]);
    expect(s.capabilities.map((c) => c.identifier)).toEqual(["newer"]);
    expect(s.selectedCapability?.identifier).toBe("newer");
    expect(s.agentReachable).toBe(true);
  });
});
