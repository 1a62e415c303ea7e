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
  vi.restoreAllMocks();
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
    expect(names).toEqual(["studio, qwen3:8b, online and serving", "Pixel-7, online", "nas-box, offline"]);
    fireEvent.click(within(map).getByRole("button", { name: "Pixel-7, online" }));
    expect(useAppStore.getState()).toMatchObject({ screen: "device", selectedDevice: "Pixel-7" });
    fireEvent.keyDown(within(map).getByRole("button", { name: "nas-box, offline" }), { key: " " });
    expect(useAppStore.getState().selectedDevice).toBe("nas-box");
    fireEvent.keyDown(within(map).getByRole("button", { name: "studio, qwen3:8b, online and serving" }), { key: "Enter" });
    expect(useAppStore.getState().selectedDevice).toBe("studio");
    expect(within(map).getByText("qwen3:8b")).toBeTruthy();
    expect(within(map).getByText("offline")).toBeTruthy();
  });

  it.each([
    ["this device serving nothing", { hostname: "studio", online: true, thisDevice: true }, [], "studio, this device, online"],
    ["another device online", { hostname: "Pixel-7", online: true }, [], "Pixel-7, online"],
    ["a device offline", { hostname: "nas-box", online: false }, [], "nas-box, offline"],
    ["a device serving two models", { hostname: "gpu-box", online: true }, ["a/one", "b/two"], "gpu-box, 2 models, online and serving"],
  ])("names a device on the map by what it shows first: %s", (_name, node, served, name) => {
    mockAgent();
    useAppStore.setState({
      ...fleet,
      nodes: [readNode(node)],
      capabilities: served.map((identifier) => readCapability({ node: node.hostname, identifier, modality: "chat", state: "serving" })),
    });
    render(<NetworkScreen />);
    const device = within(screen.getByRole("group", { name: "Your devices as a network" })).getByRole("button");
    const shown = [...device.querySelectorAll("text")].map((text) => text.textContent).join(", ");
    expect(device.textContent).toBe(shown.replace(", ", " "));
    expect(device.getAttribute("aria-label")).toBe(name);
    expect(name.startsWith(shown)).toBe(true);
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

describe("data at the size other devices send", () => {
  const long = (seed: string) => `${seed}-${"x".repeat(100_000)}`;

  it("cuts host names, versions, badges and served models of 100,000 characters for drawing and keeps the name whole for assistive technology", () => {
    mockAgent();
    const huge = readNode({ hostname: long("huge"), online: true, badge: long("badge"), daemonVersion: long("2") });
    useAppStore.setState({
      ...fleet,
      nodes: [fleet.nodes[0]!, huge],
      capabilities: [readCapability({ node: huge.hostname, identifier: long("model"), modality: "chat", state: "serving" })],
    });
    const { container } = render(<NetworkScreen />);
    const map = screen.getByRole("group", { name: "Your devices as a network" });
    for (const text of map.querySelectorAll("text")) expect(text.textContent!.length).toBeLessThanOrEqual(32);
    // The name holds what is drawn; the tooltip, which is also the description, holds more.
    const device = within(map).getByRole("button", { name: `huge-${"x".repeat(26)}…, model-${"x".repeat(25)}…, online and serving` });
    expect(device.querySelector("title")!.textContent).toBe(`${huge.hostname.slice(0, 255)}…`);

    fireEvent.click(screen.getByRole("button", { name: "List" }));
    const texts = [...container.querySelectorAll("span, h2")].filter((element) => element.children.length === 0);
    const longest = Math.max(...texts.map((element) => element.textContent!.length));
    expect(longest).toBeLessThanOrEqual(257);
    expect(screen.getByTitle(`${huge.hostname.slice(0, 255)}…`)).toBeTruthy();
  });

  const many = (count: number) =>
    Array.from({ length: count }, (_, i) => readNode({ hostname: `device-${String(i).padStart(5, "0")}`, online: i === 0 || i % 3 !== 0, thisDevice: i === 0 }));

  it("draws this device and 48 others on the map, and says how many more the list holds", () => {
    mockAgent();
    useAppStore.setState({ ...fleet, nodes: many(10_000), capabilities: [] });
    render(<NetworkScreen />);
    const map = screen.getByRole("group", { name: "Your devices as a network" });
    const devices = within(map).getAllByRole("button");
    expect(devices).toHaveLength(49);
    // This device in the middle, then the online devices first.
    expect(devices[0]!.getAttribute("aria-label")).toBe("device-00000, this device, online");
    expect(devices.slice(1).every((d) => d.getAttribute("aria-label")!.endsWith(", online"))).toBe(true);
    expect(within(map).getByText("9,951 more devices in the list")).toBeTruthy();
    expect(screen.getByText("6667 of 10000 devices online · 0 models serving")).toBeTruthy();
  });

  it("lists 10,000 devices drawing only the rows near the screen", async () => {
    // jsdom lays nothing out: every element is 60 px high and the window shows 600 px.
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(60);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this === document.documentElement ? 600 : 60;
    });
    mockAgent();
    render(<DevicesPage />);
    // After the refresh on mount, which the mock agent answers with no devices.
    await act(async () => {});
    await act(async () => useAppStore.setState({ ...fleet, nodes: many(10_000), capabilities: [] }));
    const rows = within(screen.getByRole("region", { name: "Mine" })).getAllByRole("listitem");
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(100);
    expect(rows[0]!.textContent).toContain("device-00000");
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

  it("move along online links ten steps a second, and stand still while the page is hidden", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    mockAgent();
    useAppStore.setState({ ...fleet, nodes: fleet.nodes.slice(0, 2) });
    const { unmount } = render(<NetworkScreen />);
    expect(packets()).toHaveLength(7);
    runFrame(0);
    // Packet 0 starts where the one online link leaves this device's square, going outward to
    // Pixel-7 straight above.
    expect(packets()[0]).toBe("translate(400.00 240.00)");
    // No frame is asked for until the next step is due: the map is not drawn in between.
    expect(frames).toHaveLength(0);
    vi.advanceTimersByTime(99);
    expect(frames).toHaveLength(0);
    vi.advanceTimersByTime(1);
    runFrame(100);
    // 90 units a second for a tenth of a second.
    expect(packets()[0]).toBe("translate(400.00 231.00)");
    // A stalled page moves at most a fifth of a second at once.
    vi.advanceTimersByTime(100);
    runFrame(5000);
    expect(packets()[0]).toBe("translate(400.00 213.00)");
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    vi.advanceTimersByTime(100);
    runFrame(5100);
    expect(packets()[0]).toBe("translate(400.00 213.00)");
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    // Leaving the screen stops the steps.
    unmount();
    vi.advanceTimersByTime(1000);
    expect(frames).toHaveLength(0);
    vi.useRealTimers();
  });

  it("come to rest after 300 steps without the user, and move again at the next activity", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    mockAgent();
    useAppStore.setState({ ...fleet, nodes: fleet.nodes.slice(0, 2) });
    render(<NetworkScreen />);
    const steps = (count: number, from: number) => {
      for (let i = 0; i < count; i++) {
        runFrame(from + i * 100);
        vi.advanceTimersByTime(100);
      }
    };
    steps(150, 0);
    // Activity half way starts the count again.
    fireEvent.keyDown(window, { key: "Shift" });
    steps(299, 15_000);
    expect(frames).toHaveLength(1);
    runFrame(44_900);
    const resting = packets()[0];
    vi.advanceTimersByTime(10_000);
    expect(frames).toHaveLength(0);
    expect(packets()[0]).toBe(resting);

    fireEvent.pointerMove(window);
    expect(frames).toHaveLength(1);
    // The first frame after the rest takes up where the packets stopped.
    runFrame(60_000);
    expect(packets()[0]).toBe(resting);
    vi.advanceTimersByTime(100);
    runFrame(60_100);
    expect(packets()[0]).not.toBe(resting);
    vi.useRealTimers();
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
