// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({ inside: false, invoke: vi.fn<(cmd: string) => Promise<unknown>>() }));
const browserFetch = vi.hoisted(() => vi.fn<(url: string, init?: RequestInit) => Promise<Response>>());
vi.mock("@/bridge", () => ({
  insideNativeShell: () => bridge.inside,
  invoke: (cmd: string) => bridge.invoke(cmd),
  pluginFetch: (url: string, init?: RequestInit) => browserFetch(url, init),
}));

import { resetControlToken } from "@/agent/client";
import { resetAppStore, useAppStore } from "@/store";
import { applyFleetChannel, ensureAgentOnStart, startPollingFallback, telemetryPoll } from "./live-feeds";

const paths = () => browserFetch.mock.calls.map(([url]) => url.replace("http://127.0.0.1:36121", ""));
const ok = (value: unknown) => new Response(JSON.stringify(value), { status: 200 });

beforeEach(() => {
  resetAppStore();
  resetControlToken();
  bridge.inside = false;
  bridge.invoke.mockReset();
  browserFetch.mockReset();
  vi.stubGlobal("fetch", browserFetch);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("start-up check", () => {
  it.each([
    ["the shell starts the agent", true, true, true],
    ["the shell could not start it", true, false, false],
    ["the shell call fails", true, "throw", false],
    ["a browser finds the agent", false, null, true],
    ["a browser does not", false, null, false],
  ])("%s", async (_name, inside, native, reachable) => {
    bridge.inside = inside;
    if (native === "throw") bridge.invoke.mockRejectedValue("no such command");
    else bridge.invoke.mockResolvedValue(native);
    browserFetch.mockImplementation(async (url) => {
      if (!inside && !reachable) throw new TypeError("connection refused");
      return url.endsWith("/api/status") ? ok({ enrolled: false, hostname: "h" }) : ok({});
    });
    await ensureAgentOnStart();
    expect(useAppStore.getState()).toMatchObject({ startupSettled: true, agentReachable: reachable });
    if (inside) expect(bridge.invoke).toHaveBeenCalledWith("ensure_agent_running");
    else expect(bridge.invoke).not.toHaveBeenCalled();
    // Only a reachable agent is refreshed; the refresh sets the status.
    expect(useAppStore.getState().status?.hostname ?? null).toBe(reachable ? "h" : null);
  });
});

describe("fleet channels", () => {
  it("applies node, fleet, conversations and serving payloads, and ignores others", () => {
    applyFleetChannel("node", { enrolled: true, hostname: "studio" });
    applyFleetChannel("fleet", { nodes: [{ hostname: "a" }], capabilities: "garbage", profiles: [{ hostname: "a" }] });
    applyFleetChannel("conversations", { conversations: [{ Identifier: "c" }] });
    applyFleetChannel("serving", { runners: "not a list" });
    applyFleetChannel("weather", { sunny: true });
    const s = useAppStore.getState();
    expect(s.status?.hostname).toBe("studio");
    expect(s.nodes.map((n) => n.hostname)).toEqual(["a"]);
    expect(s.capabilities).toEqual([]);
    expect(Object.keys(s.profiles)).toEqual(["a"]);
    expect(s.conversations.map((c) => c.Identifier)).toEqual(["c"]);
    expect(s.runners).toEqual([]);
  });
});

describe("polling fallback", () => {
  it("runs one pass every 3 s, never overlapping, and skips while the page is hidden", async () => {
    vi.useFakeTimers();
    let release: () => void = () => undefined;
    browserFetch.mockImplementation(async (url) => {
      if (url.endsWith("/api/status")) await new Promise<void>((r) => (release = r));
      if (url.endsWith("/api/runners")) return ok({ runners: [{ modality: "chat" }] });
      return ok({ enrolled: false });
    });
    startPollingFallback();
    startPollingFallback();
    await vi.advanceTimersByTimeAsync(2_999);
    expect(paths()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(paths()).toEqual(["/api/status"]);
    await vi.advanceTimersByTimeAsync(6_000); // the first pass is still waiting for its status
    expect(paths()).toEqual(["/api/status"]);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(paths()).toEqual(["/api/status", "/api/conversations", "/api/runners"]);
    expect(useAppStore.getState().runners).toHaveLength(1);

    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    await vi.advanceTimersByTimeAsync(9_000);
    expect(paths()).toHaveLength(3);
    visibility.mockReturnValue("visible");
    await vi.advanceTimersByTimeAsync(3_000);
    expect(paths()).toHaveLength(4);
  });
});

describe("telemetry poll", () => {
  it("reads the hardware each second while the GPU bar, the devices screen or the hardware page shows it", async () => {
    vi.useFakeTimers();
    browserFetch.mockImplementation(async () => ok({ gpus: [{ index: 0, name: "RTX 4090", memoryTotalGigabytes: 24 }] }));
    telemetryPoll();
    const reads = () => paths().filter((path) => path === "/api/telemetry").length;
    const cases: [string, boolean, number][] = [
      ["network", true, 1],
      ["network", false, 0],
      ["devices", false, 1],
      ["hardware", false, 1],
      ["appearance", false, 0],
    ];
    for (const [screen, showGpuStatusBar, expected] of cases) {
      useAppStore.setState({ screen, showGpuStatusBar, telemetry: null });
      const before = reads();
      await vi.advanceTimersByTimeAsync(1_000);
      expect([screen, showGpuStatusBar, reads() - before]).toEqual([screen, showGpuStatusBar, expected]);
      expect(useAppStore.getState().telemetry !== null).toBe(expected === 1);
    }
  });
});

describe("tray report", () => {
  it("goes out once at start and again only when its text changes, a failed call not retried", async () => {
    const { trayPush } = await import("./live-feeds");
    const { readRunner } = await import("@/agent/api/local-models");
    bridge.inside = true;
    bridge.invoke.mockResolvedValue(null);
    trayPush();
    const sent = () => bridge.invoke.mock.calls.filter(([cmd]) => cmd === "tray_update").length;
    expect(sent()).toBe(1);
    useAppStore.setState({ screen: "chat" });
    expect(sent()).toBe(1);
    useAppStore.setState({ agentReachable: false });
    expect(sent()).toBe(2);
    const chat = readRunner({ modality: "chat", modelIdentifier: "a" });
    const image = readRunner({ modality: "image", modelIdentifier: "b" });
    useAppStore.setState({ runners: [chat, image] });
    useAppStore.setState({ runners: [readRunner({ modality: "chat", modelIdentifier: "a" }), image] });
    expect(sent()).toBe(3);
    bridge.invoke.mockRejectedValue("tray gone");
    useAppStore.setState({ runners: [image, chat] });
    expect(sent()).toBe(4);
    await Promise.resolve();
    useAppStore.setState({ screen: "models" });
    expect(sent()).toBe(4);
  });
});
