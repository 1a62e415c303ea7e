import { describe, expect, it } from "vitest";
import {
  byteSize,
  durationText,
  engineBuildLabel,
  fallbackNote,
  gradeColour,
  modalityLabel,
  optionClass,
  optionNote,
  qualityNoun,
  relativeTime,
  runnerActivity,
  shortGpuName,
  speedWord,
  tintColor,
  agentDisplayName,
} from "./display";
import { joinClasses } from "./cn";

const now = Date.parse("2026-12-17T12:00:00Z");
const ago = (minutes: number) => new Date(now - minutes * 60_000).toISOString();

describe("formatters", () => {
  it.each([
    [999, "999 B"],
    [999_999, "1000 KB"],
    [1_000_000, "1 MB"],
    [1_500_000_000, "1.5 GB"],
  ])("byteSize(%i) = %s", (bytes, text) => expect(byteSize(bytes)).toBe(text));

  it.each([
    [0.4, "<1 s"],
    [99.6, "~100 s"],
    [100, "~2 min"],
  ])("durationText(%f) = %s", (seconds, text) => expect(durationText(seconds)).toBe(text));

  it.each([
    ["", "never"],
    ["not a time", "never"],
    ["1970-01-01T00:00:00Z", "never"],
    [ago(0.2), "just now"],
    [ago(59), "59 min ago"],
    [ago(90), "2 h ago"],
    [ago(30 * 60), "yesterday"],
    [ago(36 * 60), "2 days ago"],
  ])("relativeTime(%s) = %s", (time, text) => expect(relativeTime(time, "never", now)).toBe(text));

  it.each([
    [{ inFlight: null, lastUsedAt: null }, null],
    [{ inFlight: 2, lastUsedAt: ago(5) }, "in use now (2 in flight)"],
    [{ inFlight: 0, lastUsedAt: null }, "not used since it started, nothing in flight"],
    [{ inFlight: 0, lastUsedAt: "garbage" }, "nothing in flight"],
    [{ inFlight: 0, lastUsedAt: ago(-5) }, "nothing in flight"],
    [{ inFlight: 0, lastUsedAt: ago(0.5) }, "used under a minute ago, nothing in flight"],
    [{ inFlight: 0, lastUsedAt: ago(1) }, "idle for 1 minute, nothing in flight"],
    [{ inFlight: 0, lastUsedAt: ago(119) }, "idle for 119 minutes, nothing in flight"],
    [{ inFlight: 0, lastUsedAt: ago(150) }, "idle for 2 hours, nothing in flight"],
  ])("runnerActivity(%j) = %s", (status, text) => expect(runnerActivity(status, now)).toBe(text));

  it.each([
    ["NVIDIA GeForce RTX 4090", "RTX 4090"],
    ["NVIDIA A100", "A100"],
    ["AMD Radeon RX 7900 XTX", "RX 7900 XTX"],
    ["Apple M2 Max (unified memory)", "Apple M2 Max"],
    ["NVIDIA GeForce ", "NVIDIA GeForce "],
  ])("shortGpuName(%s) = %s", (name, short) => expect(shortGpuName(name)).toBe(short));
});

describe("labels", () => {
  it.each([
    ["3d", "3D", "model quality"],
    ["speechToText", "Speech to text", "transcription quality"],
    ["hologram", "hologram", "quality"],
    ["toString", "toString", "quality"],
  ])("modality %s", (key, label, noun) => {
    expect(modalityLabel(key)).toBe(label);
    expect(qualityNoun(key)).toBe(noun);
  });

  it.each([
    ["image", "frontier", "blue", "image quality excellent · very fast"],
    ["chat", "good", "", "answer quality good"],
    ["chat", "", "orange", "slow"],
    ["chat", "", "", ""],
    ["chat", "unknown", "grey", ""],
  ])("optionNote(%s, %s, %s) = %s", (modality, tier, grade, text) => {
    expect(optionNote(modality, tier, grade)).toBe(text);
  });

  it.each([
    ["blue", "#60A5FA", "very fast"],
    ["grey", "#52525B", ""],
    ["purple", "#F87171", "very slow"],
  ])("grade %s", (grade, colour, word) => {
    expect(gradeColour(grade)).toBe(colour);
    expect(speedWord(grade)).toBe(word);
  });

  it("builds engine and fallback notes", () => {
    expect(engineBuildLabel({ engine: "llamacpp", version: "b5000", backend: "cuda", variant: "12.4" })).toBe(
      "llama.cpp b5000 · CUDA build (12.4)",
    );
    expect(engineBuildLabel({ engine: "x", version: "", backend: "cpu", variant: "v" })).toBe("x · CPU build");
    expect(fallbackNote({ engine: "whispercpp", nativeBackend: "rocm", fallbackReason: "unpublished" })).toBe(
      "no ROCm build of whisper.cpp yet",
    );
    expect(fallbackNote({ engine: "whispercpp", nativeBackend: "cuda", fallbackReason: "driver" })).toBe(
      "CUDA would be faster on this machine",
    );
    expect(fallbackNote({ engine: "e", nativeBackend: "", fallbackReason: "driver" })).toBe("");
  });

  it("names option classes and agents", () => {
    expect(optionClass({ modelName: "Qwen", name: "qwen-class-8" })).toBe("qwen class");
    expect(optionClass({ modelName: "", name: "qwen-class-8" })).toBe("");
    expect(agentDisplayName("copilot")).toBe("GitHub Copilot");
    expect(agentDisplayName("aider")).toBe("aider");
  });
});

describe("classes and colours", () => {
  it("tints a colour", () => expect(tintColor("#60A5FA", 0.14)).toBe("rgba(96, 165, 250, 0.14)"));

  it("lets the later utility of the same property win and drops falsy parts", () => {
    expect(joinClasses("px-4 text-sm", false, null, ["bg-surface", { hidden: false, block: true }], "px-2")).toBe(
      "text-sm bg-surface block px-2",
    );
  });
});
