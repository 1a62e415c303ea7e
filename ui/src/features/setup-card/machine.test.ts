import { describe, expect, it } from "vitest";
import { readDownloads, readSetup, type DownloadJob, type MediaOption } from "@/agent/api/local-models";
import { chooserAction, defaultChoice, jobProgress, modalitySetupOf, setupOptionsFor, setupProgressText } from "./machine";
import { setupJson } from "./testing/fixtures";

const option = (identifier: string, extra: Partial<MediaOption> = {}): MediaOption => ({
  name: identifier.toUpperCase(),
  identifier,
  fileGigabytes: 0,
  downloadGigabytes: 2.5,
  grade: "green",
  secondsPerResult: 5,
  recommended: false,
  downloadable: true,
  qualityTier: "",
  speedGrade: "",
  installed: false,
  ...extra,
});

const job = (model: string, phase: string, fileNames: string[] = [], enginePercent = 0): DownloadJob => ({
  modality: "image",
  model,
  displayName: model,
  phase,
  enginePercent,
  fileNames,
  failureReason: "",
});

describe("which records a modality reads", () => {
  const setup = readSetup(
    setupJson({
      speechToText: { engineOffer: { engine: "whispercpp", backend: "cpu" } },
      threeDimensional: { engineOffer: { engine: "trelliscpp", backend: "cuda" } },
    }, {
      speechToTextOptions: [{ identifier: "whisper" }],
      threeDimensionalOptions: [{ identifier: "trellis" }],
      voiceOptions: [{ identifier: "kokoro" }],
    }),
  );

  it.each([
    ["image", "flux-schnell-q8", "stablediffusioncpp"],
    ["video", "wan21-1.3b", "stablediffusioncpp"],
    ["3d", "trellis", "trelliscpp"],
    ["speechToText", "whisper", "whispercpp"],
    ["music", "ace-step", undefined],
    ["voice", "kokoro", undefined],
  ])("%s lists %s first and uses the %s engine offer", (modality, first, engine) => {
    expect(setupOptionsFor(setup, modality)[0]?.identifier).toBe(first);
    expect(modalitySetupOf(setup, modality).engineOffer?.engine).toBe(engine);
  });

  it("gives no options for a chat modality or without a setup", () => {
    expect(setupOptionsFor(setup, "chat")).toEqual([]);
    expect(setupOptionsFor(null, "image")).toEqual([]);
  });
});

describe("defaultChoice", () => {
  it.each([
    ["the first recommended one", [option("a"), option("b", { recommended: true }), option("c", { recommended: true })], "b"],
    ["the last one without a recommendation", [option("a"), option("b"), option("c")], "c"],
    ["nothing from an empty list", [], ""],
  ])("takes %s", (_name, options, chosen) => {
    expect(defaultChoice(options)).toBe(chosen);
  });
});

describe("chooserAction", () => {
  const engine = 48_000_000;
  it.each([
    ["nothing chosen", null, [], false, "Choose a model", "none"],
    ["a model still downloading", option("a"), [job("a", "files")], false, "Downloading A…", "none"],
    ["a model whose download failed", option("a"), [job("a", "failed")], false, "Download A (2.5 GB)", "download"],
    ["an installed model, nothing serving", option("a", { installed: true }), [], false, "Start serving A", "setup"],
    ["an installed model while another serves", option("a", { installed: true }), [], true, "Switch to A", "setup"],
    // The engine comes along only when no runner has brought it yet.
    ["a download with the engine", option("a", { downloadGigabytes: 0.95 }), [], false, "Download A (998 MB)", "download"],
    ["a download beside a runner", option("a", { downloadGigabytes: 0.95 }), [], true, "Download A (950 MB)", "download"],
  ])("%s", (_name, chosen, jobs, serving, label, kind) => {
    const action = chooserAction(chosen, jobs, serving, engine);
    expect(action).toMatchObject({ label, kind });
  });
});

describe("progress texts", () => {
  const downloads = readDownloads({
    models: [
      { modality: "image", fileName: "flux.gguf", state: "downloading", receivedBytes: 1_500_000_000, totalBytes: 6_000_000_000 },
      { modality: "image", fileName: "vae.safetensors", state: "queued", receivedBytes: 0, totalBytes: 300_000_000 },
      { modality: "image", fileName: "t5.gguf", state: "queued", receivedBytes: 0, totalBytes: 4_000_000_000 },
      { modality: "video", fileName: "flux.gguf", state: "downloading", receivedBytes: 9, totalBytes: 9 },
      { modality: "image", fileName: "clip.bin", state: "downloading", receivedBytes: 120_000, totalBytes: 0 },
    ],
  });
  const machine = { downloads };

  it.each([
    ["the engine phase", job("m", "engine", [], 42), "engine — 42%"],
    ["files of this modality only", job("m", "files", ["flux.gguf", "vae.safetensors"]), "1.5 GB of 6.3 GB"],
    ["only queued files", job("m", "files", ["vae.safetensors", "t5.gguf"]), "waiting for a download slot"],
    ["files of unknown size", job("m", "files", ["clip.bin"]), "120 KB"],
    ["no files yet", job("m", "files", []), "0 B"],
  ])("a job: %s", (_name, j, text) => {
    expect(jobProgress(machine, "image", j)).toBe(text);
  });

  const progress = (phase: string, modelFileName = "", enginePercent = 0) => ({
    phase,
    modelFileName,
    enginePercent,
    failureReason: "",
    downloadOnly: false,
  });

  it.each([
    ["the engine", progress("engine", "flux.gguf", 7), "downloading the engine — 7%"],
    ["the model", progress("model", "flux.gguf"), "downloading flux.gguf — 1.5 GB of 10.3 GB"],
    ["an unnamed model", progress("model"), "downloading the model — 1.5 GB of 10.3 GB"],
    ["a start", progress("starting", "flux.gguf"), "starting flux.gguf…"],
    ["an unnamed start", progress("starting"), "starting the model…"],
  ])("a setup: %s", (_name, p, text) => {
    // clip.bin belongs to a running job and is counted on that job's line instead.
    const withJob = { downloads: { ...downloads, downloadJobs: [job("clip", "files", ["clip.bin"])] } };
    expect(setupProgressText(withJob, "image", p)).toBe(text);
  });
});
