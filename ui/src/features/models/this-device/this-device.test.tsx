// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", () => ({ openExternalUrl: vi.fn(async () => null), copyText: vi.fn(async () => true) }));

import { readDownloads, readInventory, readRunner, readSetup, type Inventory } from "@/agent/api/local-models";
import { mockAgent } from "@/agent/api/testing/mock-agent";
import type { Machine } from "@/features/setup-card";
import { resetAppStore, useAppStore } from "@/store";
import { DownloadedModels } from "./downloaded-models";
import { LanguageModelChooser, stripExtension } from "./language-model-chooser";
import { ThisDeviceModelsTab } from "./this-device-tab";

beforeEach(resetAppStore);
afterEach(cleanup);

const gemma = { name: "gemma3-12b", modelName: "Gemma 3 12B", ollamaTag: "gemma3:12b", ggufGigabytes: 4.7, grade: "green", tokensPerSecond: 74.4, recommended: true, downloadable: true };
const qwen = { name: "qwen3-8b", modelName: "Qwen3 8B", ollamaTag: "qwen3:8b", ggufGigabytes: 5.2, grade: "blue", tokensPerSecond: 118, downloadable: true, installed: true };

function setupJson(chatOptions: unknown[], chat: Record<string, unknown> = {}) {
  const entry = { engineOffer: null, setup: { phase: "" }, runner: null };
  return {
    hardware: { chatOptions, assessments: [{ modality: "chat", note: "chat needs 8 GB of memory" }] },
    chat: { ...entry, engineOffer: { engine: "llamacpp", backend: "cuda", sizeBytes: 300_000_000 }, ...chat },
    coding: entry,
    speechToText: entry,
    image: entry,
    threeDimensional: entry,
    music: entry,
    voice: entry,
  };
}

function machine(parts: { options?: unknown[]; chat?: Record<string, unknown>; downloads?: unknown; runners?: unknown[]; ungrouped?: unknown[]; chosen?: Record<string, string> }): Machine {
  const inventory: Inventory = readInventory({ ungrouped: parts.ungrouped ?? [] });
  return {
    setup: readSetup(setupJson(parts.options ?? [gemma, qwen], parts.chat)),
    downloads: parts.downloads === undefined ? null : readDownloads(parts.downloads),
    runners: (parts.runners ?? []).map(readRunner),
    inventory,
    chosenSetupModels: parts.chosen ?? {},
    beginModalitySetup: vi.fn(async () => {}),
    downloadModel: vi.fn(async () => {}),
    cancelDownload: vi.fn(async () => {}),
    dismissDownloads: vi.fn(async () => {}),
    stopServing: vi.fn(async () => {}),
    dismissSetup: vi.fn(async () => {}),
    watchModalitySetup: vi.fn(async () => {}),
  };
}

const chatRunner = { modality: "chat", modelFileName: "qwen3-8b.gguf", status: { state: "healthy" } };
const looseFile = { modality: "chat", fileName: "mymodel.Q4_K_M.gguf", sizeBytes: 4_100_000_000, servable: true };

describe("LanguageModelChooser", () => {
  it.each([
    ["the recommended option with the engine when nothing serves", {}, undefined, "Download Gemma 3 12B (5.0 GB)"],
    ["the recommended option alone when a runner serves", { runners: [chatRunner] }, undefined, "Download Gemma 3 12B (4.7 GB)"],
    ["an installed option", {}, /^Qwen3 8B/, "Start serving Qwen3 8B"],
    ["an installed option beside a runner", { runners: [chatRunner] }, /^Qwen3 8B/, "Switch to Qwen3 8B"],
    ["a loose file, cutting only its last extension", { ungrouped: [looseFile] }, /^mymodel\.Q4_K_M/, "Start serving mymodel.Q4_K_M"],
  ])("names its button for %s", (_name, parts, choose, label) => {
    mockAgent();
    render(<LanguageModelChooser machine={machine(parts)} />);
    if (choose) fireEvent.click(screen.getByRole("button", { name: choose }));
    expect(screen.getByRole("button", { name: label })).toBeTruthy();
  });

  it.each([
    ["downloads an option that is not installed", undefined, "downloadModel", ["chat", "gemma3:12b", expect.any(Function)]],
    ["starts an installed option", /^Qwen3 8B/, "beginModalitySetup", ["chat", "qwen3:8b"]],
    ["starts a loose file by its file name", /^mymodel/, "beginModalitySetup", ["chat", "mymodel.Q4_K_M.gguf"]],
  ] as const)("%s", async (_name, choose, action, args) => {
    const m = machine({ ungrouped: [looseFile] });
    render(<LanguageModelChooser machine={m} />);
    if (choose) fireEvent.click(screen.getByRole("button", { name: choose }));
    await act(async () => fireEvent.click(screen.getAllByRole("button").at(-1)!));
    expect(m[action]).toHaveBeenCalledWith(...args);
  });

  it("says why a download cannot start, and is busy until the machine answers", async () => {
    const m = machine({});
    let answer: () => void = () => {};
    vi.mocked(m.downloadModel).mockImplementation(
      (_modality, _model, onError) =>
        new Promise<void>((done) => {
          answer = () => {
            onError?.("no space left on the device");
            done();
          };
        }),
    );
    render(<LanguageModelChooser machine={m} />);
    const download = screen.getByRole("button", { name: "Download Gemma 3 12B (5.0 GB)" }) as HTMLButtonElement;
    await act(async () => {
      fireEvent.click(download);
      fireEvent.click(download);
    });
    expect(m.downloadModel).toHaveBeenCalledTimes(1);
    expect(download.disabled).toBe(true);
    await act(async () => answer());
    expect(screen.getByText("no space left on the device")).toBeTruthy();
    expect(download.disabled).toBe(false);
  });

  it("waits on a model whose download already runs, and follows it", () => {
    const m = machine({ downloads: { setups: {}, downloadJobs: [{ modality: "chat", model: "gemma3:12b", displayName: "Gemma 3 12B", phase: "files" }], models: [] } });
    render(<LanguageModelChooser machine={m} />);
    expect((screen.getByRole("button", { name: "Downloading Gemma 3 12B…" }) as HTMLButtonElement).disabled).toBe(true);
    expect(m.watchModalitySetup).toHaveBeenCalledWith("chat");
  });

  it.each([
    ["a download", { downloadOnly: true }, "downloadModel"],
    ["a setup", {}, "beginModalitySetup"],
  ] as const)("tries %s again with the model last chosen, or cancels it", async (_name, progress, action) => {
    const m = machine({
      downloads: { setups: { chat: { phase: "failed", failureReason: "the engine would not start", ...progress } }, downloadJobs: [], models: [] },
      chosen: { chat: "qwen3:8b" },
    });
    render(<LanguageModelChooser machine={m} />);
    expect(screen.getByText("the engine would not start")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(vi.mocked(m[action]).mock.calls[0]!.slice(0, 2)).toEqual(["chat", "qwen3:8b"]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(m.dismissSetup).toHaveBeenCalledWith("chat");
  });

  it.each([
    ["the engine's note", { engineOffer: { unavailableNote: "no engine for this processor" } }, "no engine for this processor"],
    ["the assessment's note", {}, "chat needs 8 GB of memory"],
  ])("explains an empty choice with %s", (_name, chat, text) => {
    render(<LanguageModelChooser machine={machine({ options: [], chat })} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("tells what a setup under way does instead of offering models", () => {
    render(<LanguageModelChooser machine={machine({ downloads: { setups: { chat: { phase: "engine", enginePercent: 40 } }, downloadJobs: [], models: [] } })} />);
    expect(screen.getByText("downloading the engine — 40%")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Download/ })).toBeNull();
  });

  it.each([
    ["mymodel.Q4_K_M.gguf", "mymodel.Q4_K_M"],
    [".hidden", ".hidden"],
    ["plain", "plain"],
  ])("strips %s to %s", (file, stripped) => expect(stripExtension(file)).toBe(stripped));
});

describe("DownloadedModels", () => {
  const inventory = {
    models: [{ modality: "chat", fileName: "x" }],
    groups: [
      { modality: "image", identifier: "flux", name: "FLUX.1 schnell", fileNames: ["a", "b", "c"], sizeBytes: 17_100_000_000, complete: false },
      { modality: "chat", identifier: "qwen3:8b", name: "Qwen3 8B", fileNames: ["q.gguf"], sizeBytes: 5_200_000_000 },
    ],
    ungrouped: [
      { modality: "chat", fileName: "folder/model.gguf", sizeBytes: 4_000_000_000, servable: true },
      { modality: "mystery", fileName: "odd.bin", sizeBytes: 10 },
    ],
  };

  function show(downloads: unknown = { setups: {}, downloadJobs: [], models: [] }, onServe = vi.fn()) {
    const read = readInventory(inventory);
    useAppStore.setState({
      installedModels: read.models,
      installedGroups: read.groups,
      ungroupedModels: read.ungrouped,
      downloads: readDownloads(downloads),
    });
    render(<DownloadedModels onServe={onServe} />);
    return onServe;
  }

  it("lists the modalities in tab order, groups before loose files, and serves a loose file", () => {
    mockAgent();
    const onServe = show();
    expect(screen.getAllByText(/^(Chat|Images|mystery)$/).map((e) => e.textContent)).toEqual(["Chat", "Images", "mystery"]);
    expect(screen.getByText("3 files")).toBeTruthy();
    expect(screen.getByText("incomplete")).toBeTruthy();
    const names = screen.getAllByText(/^(Qwen3 8B|folder\/model\.gguf)$/).map((e) => e.textContent);
    expect(names).toEqual(["Qwen3 8B", "folder/model.gguf"]);
    fireEvent.click(screen.getByRole("button", { name: "Serve" }));
    expect(onServe).toHaveBeenCalledWith("chat", "folder/model.gguf");
  });

  it.each([
    ["a loose file with its whole top folder", 1, "DELETE /api/models/chat/folder", undefined],
    ["a group by its identifier", 0, "POST /api/models/group/delete", { modality: "chat", model: "qwen3:8b" }],
  ])("removes %s", async (_name, index, request, body) => {
    const agent = mockAgent({ [request]: new Response(null, { status: 204 }) });
    show();
    const chat = screen.getByText("Chat").closest(".section-card") as HTMLElement;
    await act(async () => fireEvent.click(within(chat).getAllByRole("button", { name: "Remove" })[index]!));
    expect(agent.calls[0]).toMatchObject({ method: request.split(" ")[0], path: request.split(" ")[1] });
    expect(agent.calls[0]!.body).toEqual(body);
  });

  it("shows a failed removal's message in red under the models", async () => {
    mockAgent({ "DELETE /api/models/chat/folder": new Response('{"error":"the file is in use"}', { status: 409 }) });
    show();
    const chat = screen.getByText("Chat").closest(".section-card") as HTMLElement;
    await act(async () => fireEvent.click(within(chat).getAllByRole("button", { name: "Remove" })[1]!));
    expect(screen.getByText("the file is in use")).toBeTruthy();
  });

  it.each(["Try again", "Resume"])("says under the job why %s could not start the download", async (label) => {
    vi.useFakeTimers();
    try {
      mockAgent({ "POST /api/models/download": new Response('{"error":"the disk is full"}', { status: 507 }) });
      show({
        setups: {},
        downloadJobs: [{ modality: "image", model: "sd35", displayName: "SD 3.5", phase: label === "Resume" ? "canceled" : "failed", failureReason: "gone" }],
        models: [],
      });
      await act(async () => fireEvent.click(screen.getByRole("button", { name: label })));
      expect(screen.getByText("the disk is full")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows the download activity and clears finished jobs of every modality", async () => {
    const agent = mockAgent({ "POST /api/downloads/dismiss": {} });
    show({
      setups: {},
      downloadJobs: [
        { modality: "coding", model: "qwen2.5-coder:7b", displayName: "Qwen2.5 Coder 7B", phase: "files", fileNames: ["c.gguf"] },
        { modality: "image", model: "sd35", displayName: "", phase: "canceled" },
      ],
      models: [
        { modality: "coding", fileName: "c.gguf", state: "downloading", receivedBytes: 1_900_000_000, totalBytes: 4_700_000_000 },
        { modality: "voice", fileName: "kokoro.onnx", state: "queued" },
      ],
    });
    expect(screen.getByText("1.9 GB of 4.7 GB")).toBeTruthy();
    expect(screen.getByText("sd35")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Resume" })).toBeTruthy();
    expect(screen.getByText("kokoro.onnx")).toBeTruthy();
    expect(screen.getByText("waiting")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Clear finished" })));
    expect(agent.bodyOf("POST /api/downloads/dismiss")).toEqual({ modality: "" });
  });

  it("offers Clear finished only when a job has settled", () => {
    mockAgent();
    show({ setups: {}, downloadJobs: [{ modality: "coding", model: "m", phase: "engine", enginePercent: 10 }], models: [] });
    expect(screen.getByText("engine — 10%")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Clear finished" })).toBeNull();
  });
});

describe("ThisDeviceModelsTab", () => {
  it("refreshes on opening, and Serve starts the file and turns to its modality", async () => {
    const agent = mockAgent({
      "GET /api/models": { ungrouped: [looseFile] },
      "GET /api/downloads": { setups: {}, downloadJobs: [], models: [] },
      "GET /api/setup": setupJson([gemma]),
      "GET /api/runners": { runners: [] },
      "GET /api/providers": { providers: [] },
      "POST /api/setup/catalog/refresh": {},
      "POST /api/setup/chat": {},
    });
    await act(async () => void render(<ThisDeviceModelsTab />));
    expect(agent.paths()).toEqual(expect.arrayContaining(["GET /api/models", "GET /api/setup", "POST /api/setup/catalog/refresh", "GET /api/providers"]));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Serve" })));
    expect(agent.bodyOf("POST /api/setup/chat")).toEqual({ model: "mymodel.Q4_K_M.gguf" });
    expect(screen.getByRole("button", { name: "Chat", pressed: true })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Chat on this machine" })).toBeTruthy();
  });

  it("says it is looking at the machine until the setup is known", async () => {
    mockAgent({ "POST /api/setup/catalog/refresh": {} });
    await act(async () => void render(<ThisDeviceModelsTab />));
    fireEvent.click(screen.getByRole("button", { name: "Images" }));
    expect(screen.getByText("Looking at this machine…")).toBeTruthy();
    expect(screen.getByText("Images and video share one engine on this machine — serving one replaces the other.")).toBeTruthy();
  });
});
