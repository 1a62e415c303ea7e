// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", () => ({ openExternalUrl: vi.fn(async () => null), copyText: vi.fn(async () => true) }));

import { readCapability, readNode, readNodeProfile } from "@/agent/api/fleet";
import { nodeManagers } from "@/agent/api/node-manager";
import { json, mockAgent, type RouteAnswer } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { DeviceScreen } from "./device-screen";

let visibility: DocumentVisibilityState = "visible";
Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });

beforeEach(() => {
  resetAppStore();
  nodeManagers.clear();
  visibility = "visible";
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const server = "gpu server été";
const serverPath = "/api/nodes/gpu%20server%20%C3%A9t%C3%A9";
const nodes = [
  readNode({ hostname: "studio", thisDevice: true, online: true, daemonVersion: "2.17.5" }),
  readNode({ hostname: server, online: true, badge: "Lab", daemonVersion: "2.16.0", updateAvailable: true }),
  readNode({ hostname: "nas", online: false, updateRequired: true, unreachable: "its relay is down" }),
];
const reading = {
  gpus: [
    { index: 0, name: "NVIDIA RTX A6000", utilizationPercent: 81, memoryUsedGigabytes: 44, memoryTotalGigabytes: 48, selected: true },
    { index: 1, name: "NVIDIA RTX A6000", utilizationPercent: 0, memoryUsedGigabytes: 1, memoryTotalGigabytes: 48, selected: false },
  ],
  system: { cpuUtilizationPercent: 12, cpuCores: 64, memoryUsedBytes: 1, memoryTotalBytes: 2 },
};

function agent(routes: Record<string, RouteAnswer> = {}) {
  return mockAgent({
    "GET /api/status": { enrolled: true, hostname: "studio" },
    "GET /api/conversations": { conversations: [] },
    "GET /api/nodes": { nodes: [{ hostname: "studio", thisDevice: true, online: true, daemonVersion: "2.17.5" }, { hostname: server, online: true, badge: "Lab", daemonVersion: "2.16.0", updateAvailable: true }, { hostname: "nas", online: false, updateRequired: true, unreachable: "its relay is down" }] },
    "GET /api/capabilities": { capabilities: [] },
    "GET /api/providers": { providers: [] },
    "GET /api/runners": { runners: [] },
    "GET /api/setup": {},
    "GET /api/downloads": { setups: {}, downloadJobs: [], models: [] },
    "GET /api/telemetry": reading,
    "GET /api/telemetry?history=week": { ...reading, history: [{ cpuPercent: 1 }, { cpuPercent: 2 }], usage: [{ day: "2025-06-02", requests: 3, tokens: 9000 }] },
    [`GET ${serverPath}/telemetry`]: reading,
    [`GET ${serverPath}/telemetry?history=week`]: { ...reading, history: [] },
    ...routes,
  });
}

async function show(host: string, extra: Partial<ReturnType<typeof useAppStore.getState>> = {}) {
  useAppStore.setState({ nodes, selectedDevice: host, screen: "device", ...extra });
  await act(async () => void render(<DeviceScreen />));
}

const readingsOf = (calls: ReturnType<typeof agent>, path: string) => calls.paths().filter((p) => p === `GET ${path}`).length;

describe("DeviceScreen", () => {
  it.each([
    ["", "Device"],
    ["gone-host", "gone-host"],
  ])("shows only a header for a device that left the network (%j)", async (host, title) => {
    agent();
    await show(host);
    expect(screen.getByRole("heading", { name: title })).toBeTruthy();
    expect(screen.getByText("This device is no longer in your network.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Network" }));
    expect(useAppStore.getState().screen).toBe("network");
  });

  it("reads this device every 2 s while the window shows, skips while it is hidden, and reads the week each minute", async () => {
    vi.useFakeTimers();
    const calls = agent();
    await show("studio");
    expect(screen.getByText("this device · online · v2.17.5 · RTX A6000")).toBeTruthy();
    expect(screen.getByText("64 cores")).toBeTruthy();
    expect(screen.getByRole("region", { name: "Requests it answered, last 7 days" })).toBeTruthy();
    expect(readingsOf(calls, "/api/telemetry")).toBe(1);
    await act(async () => vi.advanceTimersByTimeAsync(4_000));
    expect(readingsOf(calls, "/api/telemetry")).toBe(3);
    visibility = "hidden";
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(readingsOf(calls, "/api/telemetry")).toBe(3);
    expect(readingsOf(calls, "/api/telemetry?history=week")).toBe(2);
    visibility = "visible";
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(readingsOf(calls, "/api/telemetry")).toBe(4);
  });

  it("blanks a failed reading, clears the values when another device opens, and stops reading on leaving", async () => {
    vi.useFakeTimers();
    const calls = agent();
    await show("studio");
    expect(screen.getByText("64 cores")).toBeTruthy();
    calls.route("GET /api/telemetry", json({ error: "busy" }, 500));
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(screen.queryByText("64 cores")).toBeNull();
    expect(screen.getAllByText("not reported by this version")).toHaveLength(2);

    // The other device answers slowly; until it does, nothing of this one shows.
    let release: () => void = () => {};
    calls.route(`GET ${serverPath}/telemetry`, () => new Promise((done) => (release = () => done(reading))));
    calls.route("GET /api/telemetry", reading);
    await act(async () => useAppStore.getState().openDevice(server));
    expect(screen.getByRole("heading", { name: server })).toBeTruthy();
    expect(screen.queryByText("64 cores")).toBeNull();
    await act(async () => release());
    expect(screen.getByText("64 cores")).toBeTruthy();

    await act(async () => useAppStore.getState().setScreen("network"));
    cleanup();
    const before = calls.calls.length;
    await act(async () => vi.advanceTimersByTimeAsync(120_000));
    expect(calls.calls.length).toBe(before);
  });

  it("shows an offline device without readings or controls, its update button disabled", async () => {
    const calls = agent();
    await show("nas", {
      profiles: { nas: readNodeProfile({ hostname: "nas", profile: { runtimes: [{ name: "ollama", installed: true, reachable: true }] } }) },
      capabilities: [readCapability({ node: "nas", identifier: "library/phi4", modality: "chat", state: "serving" })],
    });
    expect(screen.getByText("its relay is down")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Processor" })).toBeNull();
    expect(calls.paths().some((p) => p.includes("telemetry"))).toBe(false);
    expect(screen.getByText("Below your network's minimum version — it updates itself as soon as it can")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Update and restart" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(screen.getByRole("region", { name: "Runtimes" })).queryByRole("button")).toBeNull();
    expect(within(screen.getByRole("region", { name: "Running models" })).getByText("phi4")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Running models" })).queryByRole("button")).toBeNull();
  });

  it.each([
    ["says it is up to date", { available: false }, "Up to date", null],
    ["follows a requested update that failed, offering to try again", { available: true, requested: true, managedBy: "app", appPhase: "failed", appError: "no space left" }, `Quillmar on ${server} could not update: no space left`, "Try again"],
    ["follows a requested update", { available: true, requested: true, managedBy: "app", appPhase: "downloading" }, `Quillmar on ${server} is downloading the update`, null],
  ])("asks another device to update and %s", async (_name, answer, text, button) => {
    const calls = agent({ [`POST ${serverPath}/update/apply`]: answer });
    await show(server);
    expect(screen.getByText("A newer release is published")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Update and restart" })));
    expect(calls.bodyOf(`POST ${serverPath}/update/apply`)).toEqual({});
    const notice = screen.getByText(text).closest("[role=status]") as HTMLElement;
    expect(within(notice).queryByRole("button")?.textContent ?? null).toBe(button);
  });

  it("polls a requested update every 4 s while the device is online, ignoring failed polls", async () => {
    vi.useFakeTimers();
    const calls = agent({
      [`POST ${serverPath}/update/apply`]: { available: true, requested: true, managedBy: "app" },
      [`GET ${serverPath}/update`]: json({ error: "relay hiccup" }, 502),
    });
    await show(server);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Update and restart" })));
    await act(async () => vi.advanceTimersByTimeAsync(8_000));
    expect(calls.paths().filter((p) => p === `GET ${serverPath}/update`)).toHaveLength(2);
    expect(screen.getByText(`Asked — Quillmar on ${server} updates when its app is open`)).toBeTruthy();
    calls.route(`GET ${serverPath}/update`, { available: true, requested: true, managedBy: "app", appPhase: "ready" });
    await act(async () => vi.advanceTimersByTimeAsync(4_000));
    expect(screen.getByText(`Installed — Quillmar on ${server} is restarting`)).toBeTruthy();
    await act(async () => useAppStore.setState({ nodes: nodes.map((n) => (n.hostname === server ? { ...n, online: false } : n)) }));
    const polls = calls.paths().filter((p) => p === `GET ${serverPath}/update`).length;
    await act(async () => vi.advanceTimersByTimeAsync(12_000));
    expect(calls.paths().filter((p) => p === `GET ${serverPath}/update`)).toHaveLength(polls);
  });

  it("never starts a poll while the last one runs, and an older poll's answer never overwrites a newer request's", async () => {
    vi.useFakeTimers();
    const failed = { available: true, requested: true, managedBy: "app", appPhase: "failed", appError: "no space left" };
    const calls = agent({ [`POST ${serverPath}/update/apply`]: failed });
    await show(server);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Update and restart" })));
    expect(screen.getByText(`Quillmar on ${server} could not update: no space left`)).toBeTruthy();

    // A far device answers the poll slowly: rounds wait for it instead of piling up.
    let answerPoll: (value: unknown) => void = () => {};
    calls.route(`GET ${serverPath}/update`, () => new Promise((done) => (answerPoll = done)));
    await act(async () => vi.advanceTimersByTimeAsync(16_000));
    expect(calls.paths().filter((p) => p === `GET ${serverPath}/update`)).toHaveLength(1);

    // "Try again" while that poll is under way: the poll's late answer is older than the new request's.
    calls.route(`POST ${serverPath}/update/apply`, { available: true, requested: true, managedBy: "app", appPhase: "checking" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(screen.getByText(`Quillmar on ${server} is checking for the update`)).toBeTruthy();
    await act(async () => answerPoll(failed));
    expect(screen.getByText(`Quillmar on ${server} is checking for the update`)).toBeTruthy();
  });

  it.each([
    ["starts a stopped runtime", "ollama", false, "Start", `POST ${serverPath}/providers/ollama/start`],
    ["stops a running runtime", "llamacpp", true, "Stop", `POST ${serverPath}/providers/llamacpp/stop`],
  ])("on another device %s", async (_name, name, reachable, label, request) => {
    const calls = agent({ [request]: json({ error: "that device did not answer" }, 502) });
    await show(server, {
      profiles: { [server]: readNodeProfile({ hostname: server, profile: { runtimes: [{ name, displayName: "", installed: true, reachable }] } }) },
    });
    const section = screen.getByRole("region", { name: "Runtimes" });
    expect(within(section).getByText(name)).toBeTruthy();
    await act(async () => fireEvent.click(within(section).getByRole("button", { name: label })));
    expect(calls.bodyOf(request)).toEqual({});
    expect(screen.getByText("that device did not answer")).toBeTruthy();
  });

  it("starts a runtime of this device and reloads the runtimes", async () => {
    const lmstudio = { name: "lmstudio", displayName: "LM Studio", installed: true, lifecycle: { canStart: true } };
    const calls = agent({ "GET /api/providers": { providers: [lmstudio] }, "POST /api/providers/lmstudio/start": { output: "" } });
    await show("studio");
    const before = calls.paths().filter((p) => p === "GET /api/providers").length;
    await act(async () => fireEvent.click(within(screen.getByRole("region", { name: "Runtimes" })).getByRole("button", { name: "Start" })));
    expect(calls.bodyOf("POST /api/providers/lmstudio/start")).toEqual({});
    expect(calls.paths().filter((p) => p === "GET /api/providers").length).toBe(before + 1);
  });

  it("stops a model served on another device and shows a failure", async () => {
    const calls = agent({ [`POST ${serverPath}/runners/chat/stop`]: json({ error: "the runner is busy" }, 409) });
    await show(server, { capabilities: [readCapability({ node: server, identifier: "meta-llama/Llama-3.3-70B", modality: "chat", state: "serving" })] });
    const section = screen.getByRole("region", { name: "Running models" });
    expect(within(section).getByText("Llama-3.3-70B")).toBeTruthy();
    await act(async () => fireEvent.click(within(section).getByRole("button", { name: "Stop" })));
    expect(calls.paths()).toContain(`POST ${serverPath}/runners/chat/stop`);
    expect(screen.getByText("the runner is busy")).toBeTruthy();
  });

  it.each([
    ["Models", "models"],
    ["Runtimes", "runners"],
    ["Access", "access"],
    ["Sharing", "access"],
    ["Hardware", "hardware"],
  ])("leads from this device's %s row to its page", async (label, target) => {
    agent();
    await show("studio");
    fireEvent.click(within(screen.getByRole("region", { name: "Manage" })).getByRole("button", { name: new RegExp(`^${label}`) }));
    expect(useAppStore.getState().screen).toBe(target);
  });
});

describe("the node-management panel", () => {
  const setup = { hardware: { chatOptions: [] }, chat: {}, coding: {}, speechToText: {}, image: {}, threeDimensional: {}, music: {}, voice: {} };

  async function manage(routes: Record<string, RouteAnswer> = {}, telemetry: unknown = reading) {
    const calls = agent({
      [`GET ${serverPath}/setup`]: setup,
      [`GET ${serverPath}/downloads`]: { setups: {}, downloadJobs: [], models: [] },
      [`GET ${serverPath}/runners`]: { runners: [{ modality: "chat", modelFileName: "llama.gguf", status: { state: "healthy" } }] },
      [`GET ${serverPath}/models`]: {
        models: [{ modality: "image", fileName: "sdxl/unet.safetensors", sizeBytes: 5_000_000_000 }],
        groups: [{ modality: "chat", identifier: "llama3.3:70b", name: "Llama 3.3 70B", fileNames: ["a", "b"], sizeBytes: 42_000_000_000 }],
        ungrouped: [{ modality: "image", fileName: "sdxl/unet.safetensors", sizeBytes: 5_000_000_000 }],
      },
      ...routes,
    });
    calls.route(`GET ${serverPath}/telemetry`, telemetry);
    await show(server);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /^Models and serving/ })));
    return calls;
  }

  it("opens under its row with what the device serves, its cards and its disk, and stays open on return", async () => {
    await manage();
    expect(screen.getByRole("button", { name: /^Models and serving/ }).getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText("daemon v2.16.0 · a newer release is published")).toBeTruthy();
    expect(screen.getByText("llama.gguf")).toBeTruthy();
    expect(screen.getByText("Llama 3.3 70B")).toBeTruthy();
    expect(screen.getByText("sdxl")).toBeTruthy();
    expect(screen.getByText(/^Click a card to include or exclude it\./)).toBeTruthy();
    cleanup();
    await act(async () => void render(<DeviceScreen />));
    expect(screen.getByText("Manage this node")).toBeTruthy();
  });

  it.each([
    ["stops what serves", "Stop", 0, `POST ${serverPath}/runners/chat/stop`, {}],
    ["removes a group", "Remove", 0, `POST ${serverPath}/models/group/delete`, { modality: "chat", model: "llama3.3:70b" }],
    ["removes a loose folder", "Remove", 1, `DELETE ${serverPath}/models/image/sdxl`, undefined],
  ])("%s on the device", async (_name, label, index, request, body) => {
    const calls = await manage({ [request]: new Response(null, { status: 204 }) });
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: label })[index]!));
    const sent = calls.calls.find((c) => `${c.method} ${c.path}` === request);
    expect(sent?.body).toEqual(body);
  });

  it("keeps one card selected, and sends the empty list when every card is chosen", async () => {
    const calls = await manage({ [`POST ${serverPath}/gpus/selection`]: reading });
    const cards = screen.getAllByRole("button", { name: /^0 · RTX A6000|^1 · RTX A6000/ });
    expect(cards.map((c) => c.getAttribute("aria-pressed"))).toEqual(["true", "false"]);
    await act(async () => fireEvent.click(cards[0]!));
    expect(screen.getByText("at least one GPU must stay selected")).toBeTruthy();
    expect(calls.paths()).not.toContain(`POST ${serverPath}/gpus/selection`);
    await act(async () => fireEvent.click(cards[1]!));
    expect(calls.bodyOf(`POST ${serverPath}/gpus/selection`)).toEqual({ selectedGpuIndices: [] });
    expect(screen.queryByText("at least one GPU must stay selected")).toBeNull();
  });

  it("disables a single card and gives no hint", async () => {
    await manage({}, { gpus: [reading.gpus[0]] });
    expect((screen.getByRole("button", { name: /^0 · RTX A6000/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText(/^Click a card/)).toBeNull();
  });

  it("asks before removing the device from the account, and shows a failure", async () => {
    const calls = await manage({ [`POST ${serverPath}/reset`]: json({ error: "the coordinator is unreachable" }, 503) });
    fireEvent.click(screen.getByRole("button", { name: "Remove from account" }));
    expect(
      screen.getByText(
        `This deregisters ${server} from the coordinator and forgets its enrollment. Its downloaded models and history stay on its disk. This cannot be undone from here.`,
      ),
    ).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: `Yes, remove ${server}` })));
    expect(calls.bodyOf(`POST ${serverPath}/reset`)).toEqual({ scope: "disconnect" });
    expect(screen.getByText("the coordinator is unreachable")).toBeTruthy();
  });

  it("sends the removal once however often it is pressed, and frees the button when it fails", async () => {
    let refuse: (value: unknown) => void = () => {};
    const calls = await manage({ [`POST ${serverPath}/reset`]: () => new Promise((done) => (refuse = done)) });
    fireEvent.click(screen.getByRole("button", { name: "Remove from account" }));
    const yes = screen.getByRole("button", { name: `Yes, remove ${server}` }) as HTMLButtonElement;
    await act(async () => {
      fireEvent.click(yes);
      fireEvent.click(yes);
    });
    await act(async () => fireEvent.click(yes));
    expect(calls.paths().filter((p) => p === `POST ${serverPath}/reset`)).toHaveLength(1);
    expect(yes.disabled).toBe(true);
    await act(async () => refuse(json({ error: "the coordinator is unreachable" }, 503)));
    expect(screen.getByText("the coordinator is unreachable")).toBeTruthy();
    expect(yes.disabled).toBe(false);
  });

  it("shows the answer to Update now in the muted colour and a failure in red", async () => {
    const calls = await manage({ [`POST ${serverPath}/update/apply`]: json({ error: "the relay is down" }, 502) });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Update now" })));
    expect(screen.getByText("the relay is down").className).toContain("text-red");
    calls.route(`POST ${serverPath}/update/apply`, { available: false });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Update now" })));
    expect(screen.queryByText("the relay is down")).toBeNull();
    expect(screen.getByText("already on the newest published release").className).toContain("text-text-muted");
  });

  it("says it is asking the device until it answers, and nothing there after a failed refresh", async () => {
    await manage({ [`GET ${serverPath}/setup`]: json({ error: "that device did not answer" }, 502) });
    expect(screen.getByText("that device did not answer")).toBeTruthy();
    expect(screen.queryByText(`Asking ${server} about itself…`)).toBeNull();
    expect(screen.getByRole("button", { name: "Remove from account" })).toBeTruthy();
  });
});
