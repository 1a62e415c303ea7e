// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import type { GpuReading } from "@/agent/api/local-models";
import { mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { GpuStatusBar, RelayUsageBar, relayUsagePeriodMs, relayUsageText } from "./status-bars";

beforeEach(() => resetAppStore());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const gpu = (fields: Partial<GpuReading>): GpuReading => ({
  index: 0,
  name: "GPU",
  utilizationPercent: 0,
  memoryUsedGigabytes: 0,
  memoryTotalGigabytes: 24,
  powerDrawWatts: null,
  powerLimitWatts: null,
  fanSpeedPercent: null,
  temperatureCelsius: null,
  selected: true,
  ...fields,
});

function showGpus(gpus: GpuReading[], shown = true) {
  useAppStore.setState({
    showGpuStatusBar: shown,
    telemetry: { gpus, selectedGpuIndices: [], sampledAtUnixMilliseconds: 0, system: null, history: [], usage: [] },
  });
  return render(<GpuStatusBar />).container;
}

describe("GPU status bar", () => {
  it("adds up the selected GPUs, cutting values to whole numbers", () => {
    const bar = showGpus([
      gpu({ memoryUsedGigabytes: 10, utilizationPercent: 40.9, powerDrawWatts: 120.7, fanSpeedPercent: 30, temperatureCelsius: 61.9 }),
      gpu({ memoryUsedGigabytes: 20, utilizationPercent: 60, powerDrawWatts: null, fanSpeedPercent: 55.5, temperatureCelsius: 84 }),
      gpu({ memoryUsedGigabytes: 99, selected: false }),
    ]);
    expect(bar.textContent).toBe("core50%vram30.0 / 48.0 GB · 62%power120 Wfan55%temp84°C");
    expect(screen.getByText("30.0 / 48.0 GB · 62%").style.color).toBe("var(--text)");
    expect(screen.getByText("84°C").style.color).toBe("rgb(251, 191, 36)");
  });

  it("leaves out what no GPU reports and colours a full memory red", () => {
    const bar = showGpus([gpu({ memoryUsedGigabytes: 23.5, memoryTotalGigabytes: 24 })]);
    expect(bar.textContent).toBe("core0%vram23.5 / 24.0 GB · 97%");
    expect(screen.getByText("23.5 / 24.0 GB · 97%").style.color).toBe("rgb(248, 113, 113)");
  });

  it.each([
    ["switched off", [gpu({})], false],
    ["no GPU selected", [gpu({ selected: false })], true],
    ["no GPU at all", [], true],
  ])("shows nothing when %s", (_name, gpus, shown) => {
    expect(showGpus(gpus, shown).textContent).toBe("");
  });
});

describe("relay usage", () => {
  const paths = [
    { path: "relayed", hostname: "laptop" },
    { path: "direct", hostname: "desk" },
    { path: "relayed", hostname: "tablet" },
  ];
  it.each<[string, Record<string, unknown>, string | null]>([
    ["nothing on the relay", { state: "ok", peersOnRelayNow: 0 }, null],
    [
      "spent",
      { state: "over", bytes: 2_500_000_000, allowanceBytes: 2_000_000_000 },
      "This month’s relay allowance is spent (2.50 GB of 2.00 GB). Devices that can only be reached through a relay will refuse work until the month turns over — everything served on this machine, and every device reachable directly, carries on as normal.",
    ],
    [
      "near, counting the space used",
      { state: "near", peersOnRelayNow: 2, paths, bytes: 1, spaceBytes: 950_400_000, allowanceBytes: 1_000_000_000 },
      "2 devices (laptop, tablet) are being reached through a relay, and 950 MB of this month’s 1.00 GB allowance has been used. Serving large files on this machine instead uses none of it.",
    ],
    [
      "near without an allowance gives the general text",
      { state: "near", peersOnRelayNow: 1, paths: [paths[0]], bytes: 12_000_000 },
      "One device (laptop) is being reached through a relay — their network would not allow a direct connection. Large files sent this way count against your allowance (12 MB used this month); anything served on this machine does not.",
    ],
    [
      "no hosts leave the parenthesis out",
      { peersOnRelayNow: 3, paths: "garbage" },
      "3 devices are being reached through a relay — their network would not allow a direct connection. Large files sent this way count against your allowance (0 MB used this month); anything served on this machine does not.",
    ],
  ])("%s", (_name, usage, text) => {
    expect(relayUsageText(usage)).toBe(text);
  });

  it("reads every 30 s, keeps the last reading on failure, and stays dismissed until the state changes", async () => {
    vi.useFakeTimers();
    const agent = mockAgent({ "GET /api/relay-usage": { state: "near", peersOnRelayNow: 1 } });
    render(<RelayUsageBar />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId("relay-usage-bar")).toBeTruthy();
    agent.route("GET /api/relay-usage", new Response("down", { status: 503 }));
    await act(() => vi.advanceTimersByTimeAsync(relayUsagePeriodMs));
    expect(screen.getByTestId("relay-usage-bar")).toBeTruthy();
    expect(agent.paths().filter((path) => path === "GET /api/relay-usage")).toHaveLength(2);

    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByTestId("relay-usage-bar")).toBeNull();
    agent.route("GET /api/relay-usage", { state: "near", peersOnRelayNow: 2 });
    await act(() => vi.advanceTimersByTimeAsync(relayUsagePeriodMs));
    expect(screen.queryByTestId("relay-usage-bar")).toBeNull();
    agent.route("GET /api/relay-usage", { state: "over", allowanceBytes: 1e9, bytes: 1e9 });
    await act(() => vi.advanceTimersByTimeAsync(relayUsagePeriodMs));
    expect(screen.getByTestId("relay-usage-bar").textContent).toContain("allowance is spent (1.00 GB of 1.00 GB)");
  });
});
