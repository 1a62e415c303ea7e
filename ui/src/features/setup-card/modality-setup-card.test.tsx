// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", () => ({ openExternalUrl: vi.fn(async () => {}), copyText: vi.fn(async () => true) }));

import { ModalitySetupCard } from "./modality-setup-card";
import { fakeMachine, type FakeMachine } from "./testing/fake-machine";
import { healthyImageRunner, imageOptions, setupJson } from "./testing/fixtures";

afterEach(cleanup);

const text = () => document.body.textContent ?? "";
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const pressed = () => screen.getAllByRole("button", { pressed: true }).map((b) => b.textContent);

function show(machine: FakeMachine, modality: "image" | "video" | "music" = "image") {
  return render(<ModalitySetupCard machine={machine} modality={modality} resultUnit="/image" />);
}

describe("ModalitySetupCard", () => {
  it("shows nothing while the machine's setup is unknown", () => {
    const { container } = show(fakeMachine({ setup: null }));
    expect(container.textContent).toBe("");
  });

  it("lists the options in order, the downloadable ones to choose and the others as coming soon", () => {
    show(fakeMachine());
    const rows = screen.getAllByRole("button", { pressed: false }).concat(screen.getAllByRole("button", { pressed: true }));
    expect(rows.map((r) => r.textContent).sort()).toEqual([
      "FLUX.1 schnellrecommended~9 s/image12.4 GBimage quality very good · fast",
      "SDXL Turbodownloaded~2 s/image6.9 GBimage quality good · very fast",
    ]);
    expect(text()).toContain("Stable Diffusion 3.5 Large~48 s/imagecoming soon");
    // The recommended option is chosen first; with no runner the engine comes with it.
    expect(pressed()).toEqual([expect.stringContaining("FLUX.1 schnell")]);
    expect(button("Download FLUX.1 schnell (12.4 GB)")).toBeTruthy();
  });

  it("starts an installed choice and downloads any other", () => {
    const machine = fakeMachine();
    show(machine);
    fireEvent.click(button("Download FLUX.1 schnell (12.4 GB)"));
    expect(machine.downloadModel).toHaveBeenCalledWith("image", "flux-schnell-q8");
    fireEvent.click(button(/^SDXL Turbo/));
    fireEvent.click(button("Start serving SDXL Turbo"));
    expect(machine.beginModalitySetup).toHaveBeenCalledWith("image", "sdxl-turbo");
  });

  it("offers a switch and counts only the model when a runner serves", () => {
    const machine = fakeMachine({ runners: [healthyImageRunner] });
    show(machine);
    expect(button("Download FLUX.1 schnell (12.4 GB)")).toBeTruthy();
    fireEvent.click(button(/^SDXL Turbo/));
    expect(button("Switch to SDXL Turbo")).toBeTruthy();
  });

  it("keeps a choice while the list stays, and starts again from the default when its order or content changes", () => {
    const first = fakeMachine({ setup: setupJson({}, { imageOptions: imageOptions.slice(0, 2) }) });
    const view = show(first);
    fireEvent.click(button(/^SDXL Turbo/));
    view.rerender(<ModalitySetupCard machine={{ ...first }} modality="image" resultUnit="/image" />);
    expect(pressed()).toEqual([expect.stringContaining("SDXL Turbo")]);

    const reordered = fakeMachine({ setup: setupJson({}, { imageOptions: [imageOptions[1], imageOptions[0]] }) });
    view.rerender(<ModalitySetupCard machine={reordered} modality="image" resultUnit="/image" />);
    expect(pressed()).toEqual([expect.stringContaining("FLUX.1 schnell")]);

    // Without a recommended option the last downloadable one is the default.
    const plain = imageOptions.map((o) => ({ ...o, recommended: false }));
    view.rerender(<ModalitySetupCard machine={fakeMachine({ setup: setupJson({}, { imageOptions: plain }) })} modality="image" resultUnit="/image" />);
    expect(pressed()).toEqual([expect.stringContaining("SDXL Turbo")]);
  });

  it.each([
    ["the assessment's note", {}, "music needs 16 GB of graphics memory"],
    ["the engine's unavailable note first", { music: { engineOffer: { backend: "cpu", unavailableNote: "no music engine for ARM yet" } } }, "no music engine for ARM yet"],
  ])("without a downloadable option shows %s and no chooser", (_name, overrides, note) => {
    show(fakeMachine({ setup: setupJson(overrides) }), "music");
    expect(text()).toBe(note);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("says so when nothing explains the missing options", () => {
    show(fakeMachine({ setup: setupJson({}, { musicOptions: [], assessments: [] }) }), "music");
    expect(text()).toBe("no downloadable model for this machine yet");
  });

  it("uses the image engine and the video options for video", () => {
    show(fakeMachine(), "video");
    expect(text()).toContain("stable-diffusion.cpp b342 · Vulkan build · CUDA would be faster on this machine");
    expect(button("Download Wan 2.1 1.3B (8.2 GB)")).toBeTruthy();
  });

  it.each([
    ["the engine", { phase: "engine", enginePercent: 35 }, "downloading the engine — 35%"],
    ["the model", { phase: "model", modelFileName: "flux1-schnell-q8_0.gguf" }, "downloading flux1-schnell-q8_0.gguf — 0 B"],
    ["the start", { phase: "starting" }, "starting the model…"],
  ])("follows a setup while it downloads %s, and watches it", (_name, progress, line) => {
    const machine = fakeMachine({ downloads: { setups: { image: progress } } });
    show(machine);
    expect(text()).toContain(line);
    expect(screen.queryByRole("button", { name: /^Download/ })).toBeNull();
    expect(machine.watchModalitySetup).toHaveBeenCalledWith("image");
  });

  it("does not watch a machine with nothing under way", () => {
    const machine = fakeMachine({ downloads: { setups: { image: { phase: "ready" } }, downloadJobs: [{ modality: "image", phase: "completed" }] } });
    show(machine);
    expect(machine.watchModalitySetup).not.toHaveBeenCalled();
  });

  it.each([
    ["as a setup", false, "beginModalitySetup"],
    ["as a download when it only downloaded", true, "downloadModel"],
  ] as const)("retries a failed setup %s, with the model chosen for it", (_name, downloadOnly, action) => {
    const machine = fakeMachine({
      downloads: { setups: { image: { phase: "failed", failureReason: "", downloadOnly } } },
      chosenSetupModels: { image: "sdxl-turbo" },
    });
    show(machine);
    expect(text()).toContain("setup failed");
    fireEvent.click(button("Try again"));
    expect(machine[action]).toHaveBeenCalledWith("image", "sdxl-turbo");
    fireEvent.click(button("Cancel"));
    expect(machine.dismissSetup).toHaveBeenCalledWith("image");
  });

  it("retries a failed setup with the card's choice when none was recorded, and shows the agent's reason", () => {
    const machine = fakeMachine({ downloads: { setups: { image: { phase: "failed", failureReason: "disk full" } } } });
    show(machine);
    expect(text()).toContain("disk full");
    fireEvent.click(button("Try again"));
    expect(machine.beginModalitySetup).toHaveBeenCalledWith("image", "flux-schnell-q8");
  });
});

describe("download job lines", () => {
  const jobs = (phase: string, failureReason = "") =>
    fakeMachine({
      downloads: {
        downloadJobs: [
          { modality: "image", model: "flux-schnell-q8", displayName: "FLUX.1 schnell", phase, failureReason, enginePercent: 12, fileNames: ["flux.gguf"] },
          { modality: "video", model: "wan", displayName: "Wan", phase: "failed" },
        ],
        models: [{ modality: "image", fileName: "flux.gguf", state: "downloading", receivedBytes: 2_000_000_000, totalBytes: 12_400_000_000 }],
      },
    });

  it.each([
    ["engine", "", "downloading FLUX.1 schnell — engine — 12%", ["Cancel"]],
    ["files", "", "downloading FLUX.1 schnell — 2.0 GB of 12.4 GB", ["Cancel"]],
    ["failed", "checksum mismatch", "FLUX.1 schnell: checksum mismatch", ["Try again", "Dismiss"]],
    ["failed", "", "FLUX.1 schnell: download failed", ["Try again", "Dismiss"]],
    ["canceled", "", "FLUX.1 schnell — canceled (resumes if downloaded again)", ["Try again", "Dismiss"]],
    ["completed", "", "FLUX.1 schnell downloaded — ready to serve", ["Dismiss"]],
  ])("a %s job reads as its phase says", (phase, reason, line, buttons) => {
    show(jobs(phase, reason));
    expect(text()).toContain(line);
    expect(text()).not.toContain("Wan");
    const row = screen.getByText(line).closest("div")!;
    expect([...row.querySelectorAll("button")].map((b) => b.textContent)).toEqual(buttons);
  });

  it("shows no line for a phase it does not know", () => {
    show(jobs("verifying"));
    expect(text()).not.toContain("FLUX.1 schnell —");
  });

  it("acts on the job's own model", () => {
    const machine = jobs("failed");
    show(machine);
    fireEvent.click(button("Try again"));
    expect(machine.downloadModel).toHaveBeenCalledWith("image", "flux-schnell-q8");
    fireEvent.click(button("Dismiss"));
    expect(machine.dismissDownloads).toHaveBeenCalledWith("image");
  });

  it("shows a failed cancel under the rows until the card shows another modality", async () => {
    const machine = jobs("files");
    machine.cancelDownload.mockImplementation(async (_m, _model, onError) => onError?.("could not cancel the download"));
    const view = show(machine);
    await act(async () => fireEvent.click(button("Cancel")));
    expect(machine.cancelDownload).toHaveBeenCalledWith("image", "flux-schnell-q8", expect.any(Function));
    expect(text()).toContain("could not cancel the download");
    view.rerender(<ModalitySetupCard machine={machine} modality="video" resultUnit="/clip" />);
    view.rerender(<ModalitySetupCard machine={machine} modality="image" resultUnit="/image" />);
    expect(text()).not.toContain("could not cancel the download");
  });
});

describe("the runner line", () => {
  it("tells what serves and how busy it is, and stops it", () => {
    const machine = fakeMachine({ runners: [healthyImageRunner] });
    show(machine);
    expect(text()).toContain("healthy — serving sdxl-turbo.safetensors · in use now (1 in flight)");
    fireEvent.click(button("Stop"));
    expect(machine.stopServing).toHaveBeenCalledWith("image", expect.any(Function));
  });

  it("shows a failed stop until the modality changes, and clears it on the next click", async () => {
    const machine = fakeMachine({
      runners: [healthyImageRunner, { ...healthyImageRunner, modality: "video", status: { state: "starting" } }],
    });
    machine.stopServing.mockImplementation(async (_m, onError) => onError?.("could not stop serving"));
    const view = show(machine);
    await act(async () => fireEvent.click(button("Stop")));
    expect(text()).toContain("could not stop serving");
    machine.stopServing.mockImplementation(async () => {});
    await act(async () => fireEvent.click(button("Stop")));
    expect(text()).not.toContain("could not stop serving");

    machine.stopServing.mockImplementation(async (_m, onError) => onError?.("could not stop serving"));
    await act(async () => fireEvent.click(button("Stop")));
    view.rerender(<ModalitySetupCard machine={machine} modality="video" resultUnit="/clip" />);
    expect(text()).toContain("starting — serving sdxl-turbo.safetensors");
    expect(text()).not.toContain("could not stop serving");
  });
});

describe("the engine note", () => {
  it.each([
    ["a CPU build", { engine: "stablediffusioncpp", version: "b342", backend: "cpu" }, "stable-diffusion.cpp b342 · CPU build", false],
    ["an unpublished native build", { ...{ engine: "stablediffusioncpp", backend: "vulkan", nativeBackend: "rocm" }, fallbackReason: "unpublished" }, "stable-diffusion.cpp · Vulkan build · no ROCm build of stable-diffusion.cpp yet", false],
    ["a driver that holds the native build back", { engine: "stablediffusioncpp", backend: "vulkan", nativeBackend: "cuda", fallbackReason: "runtime" }, "stable-diffusion.cpp · Vulkan build · CUDA would be faster on this machine", true],
  ])("names %s", (_name, offer, line, remediation) => {
    show(fakeMachine({ setup: setupJson({ image: { engineOffer: offer } }) }));
    expect(text()).toContain(line);
    expect(screen.queryByText("Graphics") !== null).toBe(remediation);
  });

  it("is left out without a back end or when the engine is unavailable", () => {
    for (const offer of [{ engine: "stablediffusioncpp" }, { engine: "stablediffusioncpp", backend: "cpu", unavailableNote: "not for this CPU" }]) {
      const view = show(fakeMachine({ setup: setupJson({ image: { engineOffer: offer } }) }));
      expect(text()).not.toContain("stable-diffusion.cpp");
      view.unmount();
    }
  });
});
