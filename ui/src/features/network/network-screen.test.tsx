// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readCapability, readNode, readNodeProfile } from "@/agent/api/fleet";
import { readModelDirectory } from "@/agent/api/catalog";
import { readTelemetry } from "@/agent/api/local-models";
import { mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { DevicesPage, NetworkScreen } from "./network-screen";

const storage = new Map<string, string>();
const now = Date.now();

const fleet = {
  nodes: [
    readNode({ hostname: "studio", online: true, thisDevice: true, daemonVersion: "v2.17.5" }),
    readNode({ hostname: "Pixel-7", online: true, daemonVersion: "2.16.0", updateAvailable: true }),
    readNode({ hostname: "nas-box", online: false, badge: "Lab", lastSeen: new Date(now - 89 * 60_000).toISOString(), updateRequired: true }),
  ],
  capabilities: [readCapability({ node: "studio", identifier: "library/qwen3:8b", modality: "chat", state: "serving" })],
  profiles: { "Pixel-7": readNodeProfile({ hostname: "Pixel-7", profile: { gpuName: "Adreno 740" } }) },
  telemetry: readTelemetry({ gpus: [{ index: 0, name: "NVIDIA GeForce RTX 4090" }] }),
  modelDirectory: readModelDirectory({ models: [] }),
};

beforeEach(() => {
  resetAppStore();
  storage.clear();
  vi.stubGlobal("localStorage", {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => void storage.set(k, v),
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("NetworkScreen", () => {
  it.each([
    ["no devices", { nodes: [] }, "Your devices appear here once this one is signed in."],
    ["one device serving one model", { nodes: fleet.nodes.slice(0, 1) }, "1 of 1 device online · 1 model serving"],
    ["three devices", {}, "2 of 3 devices online · 1 model serving"],
    ["nothing served", { capabilities: [] }, "2 of 3 devices online · 0 models serving"],
  ])("%s", (_name, over, description) => {
    mockAgent();
    useAppStore.setState({ ...fleet, ...over });
    render(<NetworkScreen />);
    expect(screen.getByRole("heading", { name: "Network" })).toBeTruthy();
    expect(screen.getByText(description)).toBeTruthy();
  });

  it("refreshes on mount and loads the model directory only when the store has none", async () => {
    const agent = mockAgent({ "GET /api/status": { enrolled: true, hostname: "studio" } });
    await act(async () => void render(<NetworkScreen />));
    expect(agent.paths()).toContain("GET /api/status");
    expect(agent.paths()).toContain("GET /api/gateway/models");
    cleanup();
    agent.calls.length = 0;
    useAppStore.setState({ modelDirectory: fleet.modelDirectory });
    await act(async () => void render(<NetworkScreen />));
    expect(agent.paths()).not.toContain("GET /api/gateway/models");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh" })));
    expect(agent.paths().filter((p) => p === "GET /api/status")).toHaveLength(2);
  });

  it("draws each device as a button that opens it, by click, Enter or Space", () => {
    mockAgent();
    useAppStore.setState(fleet);
    render(<NetworkScreen />);
    const map = screen.getByRole("group", { name: "Your devices as a network" });
    const names = within(map).getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    expect(names).toEqual(["studio, online, serving qwen3:8b", "Pixel-7, online", "nas-box, offline"]);
    fireEvent.click(within(map).getByRole("button", { name: "Pixel-7, online" }));
    expect(useAppStore.getState()).toMatchObject({ screen: "device", selectedDevice: "Pixel-7" });
    fireEvent.keyDown(within(map).getByRole("button", { name: "nas-box, offline" }), { key: " " });
    expect(useAppStore.getState().selectedDevice).toBe("nas-box");
    fireEvent.keyDown(within(map).getByRole("button", { name: "studio, online, serving qwen3:8b" }), { key: "Enter" });
    expect(useAppStore.getState().selectedDevice).toBe("studio");
    expect(within(map).getByText("qwen3:8b")).toBeTruthy();
    expect(within(map).getByText("offline")).toBeTruthy();
  });

  it("switches to the list, remembers it, and starts there next time", () => {
    mockAgent();
    useAppStore.setState(fleet);
    render(<NetworkScreen />);
    expect(screen.getByRole("button", { name: "Map" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "List" }));
    expect(storage.get("quillmar.network.view")).toBe("list");
    expect(screen.queryByRole("group", { name: "Your devices as a network" })).toBeNull();
    cleanup();
    render(<NetworkScreen />);
    expect(screen.getByRole("button", { name: "List" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("region", { name: "Mine" })).toBeTruthy();
  });

  it("lists devices by group with their graphics, models, update notes and versions", () => {
    mockAgent();
    useAppStore.setState(fleet);
    render(<DevicesPage />);
    expect(screen.getByRole("heading", { name: "Devices" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Map" })).toBeNull();
    const rows = (group: string) =>
      within(screen.getByRole("region", { name: group }))
        .getAllByRole("button")
        .map((row) => [...row.querySelectorAll("span")].filter((s) => s.children.length === 0).map((s) => s.textContent));
    expect(rows("Mine")).toEqual([
      ["", "studio", "this device", "RTX 4090", "qwen3:8b", "v2.17.5"],
      ["", "Pixel-7", "Adreno 740", "—", "update", "v2.16.0"],
    ]);
    expect(rows("Lab")).toEqual([["", "nas-box", "offline · last seen 1 h ago", "—", "update required", ""]]);
    fireEvent.click(screen.getByRole("button", { name: /Pixel-7/ }));
    expect(useAppStore.getState().selectedDevice).toBe("Pixel-7");
  });
});

describe("packets", () => {
  let frames: FrameRequestCallback[] = [];
  beforeEach(() => {
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", vi.fn());
  });
  const runFrame = (time: number) => {
    const pending = frames;
    frames = [];
    pending.forEach((callback) => callback(time));
  };
  const packets = () => screen.queryAllByTestId("packet").map((p) => p.getAttribute("transform"));

  it("move along online links, and stand still while the page is hidden", () => {
    mockAgent();
    useAppStore.setState({ ...fleet, nodes: fleet.nodes.slice(0, 2) });
    render(<NetworkScreen />);
    expect(packets()).toHaveLength(7);
    runFrame(0);
    const first = packets();
    // Packet 0 starts where the one online link leaves this device's square, going outward to
    // Pixel-7 straight above.
    expect(first[0]).toBe("translate(400.00 240.00)");
    runFrame(1000);
    // The step is capped at 0.05 s: 90 units a second moves it 4.5 units up.
    expect(packets()[0]).toBe("translate(400.00 235.50)");
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    runFrame(1040);
    expect(packets()[0]).toBe("translate(400.00 235.50)");
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
  });

  it.each([
    ["no other device online", { nodes: [fleet.nodes[0]!, fleet.nodes[2]!] }, false, 0],
    ["reduced motion preferred", {}, true, 7],
  ])("do not move with %s", (_name, over, reduced, drawn) => {
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: reduced && query.includes("reduce") }));
    mockAgent();
    useAppStore.setState({ ...fleet, ...over });
    render(<NetworkScreen />);
    expect(packets()).toHaveLength(drawn);
    expect(frames).toHaveLength(0);
  });
});
