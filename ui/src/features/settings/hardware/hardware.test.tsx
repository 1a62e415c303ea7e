// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readSetup, readTelemetry } from "@/agent/api/local-models";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { AppearanceScreen } from "./appearance-screen";
import { driverRows, engineBuildRows, nextGpuSelection, selectionRequest, wholePercent } from "./hardware-model";
import { HardwareScreen } from "./hardware-screen";

beforeEach(() => resetAppStore());
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const graphicsOf = (graphics: Record<string, unknown>) => readSetup({ hardware: { graphics } }).hardware.graphics!;
const gpu = (index: number, over: Record<string, unknown> = {}) => ({
  index,
  name: "NVIDIA GeForce RTX 4090",
  utilizationPercent: 37.9,
  memoryUsedGigabytes: 8.04,
  memoryTotalGigabytes: 24,
  ...over,
});

describe("hardware texts", () => {
  it.each([
    [{ detectedVendor: "NVIDIA", detectedDriverVersion: "550.54", minimumDriverVersion: "" }, ["Graphics NVIDIA", "Driver 550.54", "Vulkan loader not installed"], false],
    [{ detectedVendor: "NVIDIA", detectedDriverVersion: "470.1", minimumDriverVersion: "535", driverSatisfiesMinimum: false, vulkanLoaderPresent: true }, ["Graphics NVIDIA", "Driver 470.1 (needs 535 or newer)", "Vulkan loader installed"], true],
    [{ detectedVendor: "AMD", detectedDriverVersion: "" }, ["Graphics AMD", "Driver not detected", "Vulkan loader not installed"], false],
    [{ detectedVendor: "", detectedDriverVersion: "1.0" }, ["Graphics —", "Driver 1.0", "Vulkan loader not installed"], false],
  ])("drivers of %j", (graphics, rows, amber) => {
    const read = driverRows(graphicsOf(graphics))!;
    expect(read.map((r) => `${r.label} ${r.value}`)).toEqual(rows);
    expect(read[1]!.amber).toBe(amber);
  });

  it("has no driver rows when nothing was detected", () => expect(driverRows(graphicsOf({}))).toBeNull());

  it("lists engine builds in tab order and says when the native build would be faster", () => {
    const rows = engineBuildRows(
      graphicsOf({
        nativeBackend: "cuda",
        selectedBackends: { voice: "cpu", image: "vulkan", chat: "cuda", music: "", coding: "cpu" },
        nativeBackends: { coding: "cpu" },
      }),
    );
    expect(rows).toEqual([
      { modality: "chat", selected: "cuda", slower: null },
      { modality: "coding", selected: "cpu", slower: null },
      { modality: "image", selected: "vulkan", slower: "CUDA would be faster on this machine" },
      { modality: "voice", selected: "cpu", slower: null },
    ]);
    expect(engineBuildRows(graphicsOf({ selectedBackends: { chat: "cpu" } }))).toEqual([{ modality: "chat", selected: "cpu", slower: null }]);
  });

  it.each([
    ["excluding one of three", [true, true, true], 1, [0, 2]],
    ["including the last excluded", [true, false, true], 1, []],
    ["including one of several excluded", [false, false, true], 0, [0, 2]],
    ["excluding the last included", [false, true, false], 1, "at least one GPU must stay included"],
  ])("%s", (_name, selected, flipped, expected) => {
    const gpus = readTelemetry({ gpus: selected.map((on, i) => gpu(i, { selected: on })) }).gpus;
    const next = nextGpuSelection(gpus.filter((g) => g.selected).map((g) => g.index), flipped);
    expect(typeof next === "string" ? next : selectionRequest(gpus, next)).toEqual(expected);
  });

  it.each([
    [2.9, 10, 29],
    [0.57, 1, 57],
    [8.04, 24, 33],
    [23.99, 24, 99],
    [0, 0, 0],
  ])("reads %s of %s GB as %s percent", (used, total, percent) => {
    expect(wholePercent(total > 0 ? used / total : 0)).toBe(percent);
  });
});

describe("the hardware page", () => {
  async function show(state: { setup?: unknown; gpus?: unknown[] }, routes: Parameters<typeof mockAgent>[0] = {}) {
    const agent = mockAgent(routes);
    useAppStore.setState({
      setup: state.setup === undefined ? null : readSetup(state.setup),
      telemetry: state.gpus === undefined ? null : readTelemetry({ gpus: state.gpus }),
    });
    await act(async () => void render(<HardwareScreen />));
    return agent;
  }

  it("shows only the CPU card with no graphics record and no GPUs, after asking for the setup once", async () => {
    const agent = await show({}, { "GET /api/setup": json({ error: "down" }, 503) });
    expect(agent.paths()[0]).toBe("GET /api/setup");
    expect(agent.paths().filter((p) => p === "GET /api/setup")).toHaveLength(1);
    expect(screen.getByText("No GPU to show — this machine serves on its CPU.")).toBeTruthy();
    expect(screen.queryByRole("region")).toBeNull();
  });

  it("shows one GPU without index, choice or note, with only the readings it has", async () => {
    const agent = await show({ setup: { hardware: { graphics: {} } }, gpus: [gpu(0)] });
    expect(agent.paths()).toEqual([]);
    const card = screen.getByRole("article", { name: "RTX 4090" });
    expect(within(card).queryByRole("button")).toBeNull();
    expect(within(card).getAllByRole("group").map((g) => g.textContent)).toEqual(["Core37%", "Memory8.0 / 24.0 GB · 33%"]);
    expect(screen.queryByText(/Engines use the included cards/)).toBeNull();
  });

  it("reads 2.9 of 10 GB as 29 %, not one low from the product's rounding", async () => {
    await show({ gpus: [gpu(0, { memoryUsedGigabytes: 2.9, memoryTotalGigabytes: 10 })] });
    expect(screen.getByRole("group", { name: "Memory" }).textContent).toBe("Memory2.9 / 10.0 GB · 29%");
  });

  it.each([
    [{ memoryUsedGigabytes: 20.4, temperatureCelsius: 80 }, "#FBBF24", "#FBBF24"],
    [{ memoryUsedGigabytes: 22.8, temperatureCelsius: 90.5 }, "#F87171", "#F87171"],
    [{ memoryUsedGigabytes: 20, memoryTotalGigabytes: 24, temperatureCelsius: 79.9 }, "var(--text)", "var(--text)"],
  ])("colours memory and temperature of %j", async (over, memory, temperature) => {
    await show({ gpus: [gpu(0, { powerDrawWatts: 312.7, powerLimitWatts: 450, fanSpeedPercent: 41.2, ...over })] });
    const value = (label: string) => within(screen.getByRole("group", { name: label })).getAllByText(/./)[1]!;
    expect(value("Memory").getAttribute("style")).toContain(`color: ${memory === "var(--text)" ? "var(--text)" : memory === "#FBBF24" ? "rgb(251, 191, 36)" : "rgb(248, 113, 113)"}`);
    expect(value("Temperature").getAttribute("style")).toContain(temperature === "var(--text)" ? "var(--text)" : temperature === "#FBBF24" ? "rgb(251, 191, 36)" : "rgb(248, 113, 113)");
    expect(value("Power").textContent).toBe("312 W of 450");
    expect(value("Fan").textContent).toBe("41%");
  });

  it("lets several GPUs be included or excluded, and refuses to exclude the last one", async () => {
    const agent = await show(
      {
        setup: {
          hardware: {
            graphics: {
              detectedVendor: "NVIDIA",
              detectedDriverVersion: "470.1",
              minimumDriverVersion: "535",
              driverSatisfiesMinimum: false,
              nativeBackend: "cuda",
              selectedBackends: { chat: "vulkan" },
              remediation: { tier: "driver", summary: "Update the NVIDIA driver to 535 or newer.", packageManagerCommand: "sudo apt install nvidia-driver-535" },
            },
          },
        },
        gpus: [gpu(0), gpu(1, { name: "NVIDIA RTX A6000", selected: false })],
      },
      { "POST /api/gpus/selection": { gpus: [gpu(0), gpu(1, { name: "NVIDIA RTX A6000" })] } },
    );
    expect(screen.getByRole("region", { name: "Drivers" }).textContent).toContain("470.1 (needs 535 or newer)");
    expect(screen.getByText("Update the NVIDIA driver to 535 or newer.")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Engine builds" })).getByText("Vulkan").getAttribute("title")).toBe("CUDA would be faster on this machine");
    expect(screen.getByText(/Engines use the included cards from their next start/)).toBeTruthy();

    const second = screen.getByRole("article", { name: "1 · RTX A6000" });
    expect(within(second).getByText("not serving")).toBeTruthy();
    await act(async () => fireEvent.click(within(second).getByRole("button", { name: "Use for serving" })));
    expect(agent.bodyOf("POST /api/gpus/selection")).toEqual({ selectedGpuIndices: [] });
    await waitFor(() => expect(within(screen.getByRole("article", { name: "1 · RTX A6000" })).queryByText("not serving")).toBeNull());

    act(() => useAppStore.setState({ telemetry: readTelemetry({ gpus: [gpu(0, { selected: false }), gpu(1, { name: "NVIDIA RTX A6000" })] }) }));
    await act(async () => fireEvent.click(within(screen.getByRole("article", { name: "1 · RTX A6000" })).getByRole("button", { name: "Exclude from serving" })));
    expect(screen.getByText("at least one GPU must stay included")).toBeTruthy();
    expect(agent.calls.filter((c) => c.method === "POST")).toHaveLength(1);

    agent.route("POST /api/gpus/selection", json({ error: "a runner holds the card" }, 409));
    await act(async () => fireEvent.click(within(screen.getByRole("article", { name: "0 · RTX 4090" })).getByRole("button", { name: "Use for serving" })));
    expect(await screen.findByText("a runner holds the card")).toBeTruthy();
    expect(screen.queryByText("at least one GPU must stay included")).toBeNull();
  });
});

describe("two quick GPU choices", () => {
  async function showHeld(selected: boolean[]) {
    const waiting: (() => void)[] = [];
    const sent: unknown[] = [];
    mockAgent({
      "POST /api/gpus/selection": (body: unknown) => {
        sent.push(body);
        const chosen = (body as { selectedGpuIndices: number[] }).selectedGpuIndices;
        const gpus = selected.map((_on, i) => gpu(i, { selected: chosen.length === 0 || chosen.includes(i) }));
        return new Promise((done) => waiting.push(() => done({ gpus })));
      },
    });
    useAppStore.setState({ telemetry: readTelemetry({ gpus: selected.map((on, i) => gpu(i, { selected: on })) }) });
    await act(async () => void render(<HardwareScreen />));
    const answer = async () => {
      await waitFor(() => expect(waiting.length).toBeGreaterThan(0));
      await act(async () => waiting.shift()!());
    };
    return { sent, answer };
  }
  const click = (name: string, button: string) =>
    act(async () => fireEvent.click(within(screen.getByRole("article", { name })).getByRole("button", { name: button })));

  it("excludes a second card on top of the first, after the first's answer", async () => {
    const { sent, answer } = await showHeld([true, true, true]);
    await click("0 · RTX 4090", "Exclude from serving");
    await click("1 · RTX 4090", "Exclude from serving");
    expect(screen.getAllByText("not serving")).toHaveLength(2);
    expect(sent).toEqual([{ selectedGpuIndices: [1, 2] }]);
    await answer();
    await waitFor(() => expect(sent).toHaveLength(2));
    expect(sent[1]).toEqual({ selectedGpuIndices: [2] });
    await answer();
    expect(screen.getAllByText("not serving")).toHaveLength(2);
  });

  it("refuses to exclude the last card while the first exclusion is on its way", async () => {
    const { sent, answer } = await showHeld([true, true]);
    await click("0 · RTX 4090", "Exclude from serving");
    await click("1 · RTX 4090", "Exclude from serving");
    expect(screen.getByText("at least one GPU must stay included")).toBeTruthy();
    await answer();
    expect(sent).toEqual([{ selectedGpuIndices: [1] }]);
  });
});

describe("the appearance page", () => {
  it("switches the GPU status bar in the store", async () => {
    await act(async () => void render(<AppearanceScreen />));
    const toggle = screen.getByRole("switch", { name: "GPU status bar" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    expect(useAppStore.getState().showGpuStatusBar).toBe(false);
    expect(toggle.getAttribute("aria-checked")).toBe("false");
  });
});
