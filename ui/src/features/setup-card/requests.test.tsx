// @vitest-environment jsdom
// The card on this device and on another one sends the same actions to the agent,
// under the device's own prefix.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", () => ({ openExternalUrl: vi.fn(), copyText: vi.fn() }));

import { RemoteNodeManager } from "@/agent/api/node-manager";
import { readSetup, readRunner } from "@/agent/api/local-models";
import { mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { ModalitySetupCard } from "./modality-setup-card";
import { useThisMachine } from "./use-this-machine";
import { healthyImageRunner, setupJson } from "./testing/fixtures";
import type { Machine } from "./machine";

beforeEach(resetAppStore);
afterEach(cleanup);

function ThisMachineCard() {
  return <ModalitySetupCard machine={useThisMachine()} modality="image" resultUnit="/image" />;
}

const idle = { setups: {}, downloadJobs: [], models: [] };

describe.each([
  ["this device", "/api"],
  ["another device", "/api/nodes/laptop%20%C3%A9t%C3%A9"],
])("the card on %s", (_name, prefix) => {
  let manager: RemoteNodeManager | null = null;

  function showCard(): void {
    if (prefix === "/api") {
      useAppStore.setState({ setup: readSetup(setupJson()), runners: [readRunner(healthyImageRunner)] });
      render(<ThisMachineCard />);
    } else {
      manager = new RemoteNodeManager("laptop été", () => {}, () => {});
      manager.setup = readSetup(setupJson());
      manager.runners = [readRunner(healthyImageRunner)];
      render(<ModalitySetupCard machine={manager as Machine} modality="image" resultUnit="/image" />);
    }
  }

  function agent() {
    return mockAgent({
      [`POST ${prefix}/models/download`]: {},
      [`POST ${prefix}/setup/image`]: {},
      [`POST ${prefix}/runners/image/stop`]: {},
      [`GET ${prefix}/setup`]: setupJson(),
      [`GET ${prefix}/downloads`]: idle,
      [`GET ${prefix}/runners`]: { runners: [] },
      [`GET ${prefix}/models`]: { models: [] },
      [`GET ${prefix}/telemetry`]: {},
      "GET /api/status": { enrolled: true, hostname: "studio" },
      "GET /api/conversations": { conversations: [] },
    });
  }

  it("downloads the chosen model, then follows the download", async () => {
    vi.useFakeTimers();
    try {
      const calls = agent();
      showCard();
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Download FLUX.1 schnell (12.4 GB)" })));
      const download = calls.calls.find((c) => c.path === `${prefix}/models/download`);
      expect(download).toMatchObject({ method: "POST", body: { modality: "image", model: "flux-schnell-q8" } });
      await act(async () => vi.advanceTimersByTimeAsync(1_600));
      expect(calls.paths()).toContain(`GET ${prefix}/downloads`);
    } finally {
      vi.useRealTimers();
    }
  });

  it("starts an installed model and stops the runner", async () => {
    const calls = agent();
    showCard();
    fireEvent.click(screen.getByRole("button", { name: /^SDXL Turbo/ }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Switch to SDXL Turbo" })));
    expect(calls.bodyOf(`POST ${prefix}/setup/image`)).toEqual({ model: "sdxl-turbo" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop" })));
    expect(calls.bodyOf(`POST ${prefix}/runners/image/stop`)).toEqual({});
    expect(manager === null || manager.chosenSetupModels.image === "sdxl-turbo").toBe(true);
  });
});
