import { describe, expect, it } from "vitest";
import { readDirectoryModel } from "@/agent/api/catalog";
import { readCapability } from "@/agent/api/fleet";
import { availableChatModels, directoryEntryAsCapability, startableChatModels } from "./model-lists";

const chat = (node: string, identifier: string, extra: Record<string, unknown> = {}) =>
  readCapability({ node, identifier, kind: "CAPABILITY_KIND_CHAT", modality: "chat", canStop: true, ...extra });
const entry = (node: string, runtime: string, model: string, state: string, extra: Record<string, unknown> = {}) =>
  readDirectoryModel({ node, runtime, runtimeDisplayName: "Ollama", model, modality: "chat", state, online: true, contextLength: 32768, ...extra });

describe("the picker's chat models", () => {
  it("makes a directory entry into a capability the chat sends by runtime and model", () => {
    expect(directoryEntryAsCapability(entry("laptop", "ollama", "library/llama3.2:3b", "serving"), "serving")).toEqual({
      node: "laptop",
      identifier: "ollama/library/llama3.2:3b",
      kind: "CAPABILITY_KIND_CHAT",
      voices: [],
      canStop: false,
      state: "serving",
      modality: "chat",
      displayName: "llama3.2:3b · Ollama",
      startSeconds: 0,
      downloadGigabytes: 0,
      reason: "",
      specialty: "",
      provenance: "",
      residency: "",
      contextLength: 32768,
      runtime: "ollama",
      model: "library/llama3.2:3b",
    });
  });

  const directory = [
    entry("studio", "ollama", "qwen3:8b", "serving"),
    entry("studio", "ollama", "qwen3:8b", "serving"),
    entry("laptop", "ollama", "gemma3:4b", "serving"),
    entry("laptop", "ollama", "mistral:7b", "installed"),
    entry("studio", "llamacpp", "qwen3-8b.gguf", "serving"),
    entry("cloud", "openrouter", "gpt-oss-120b", "serving", { cloud: true }),
    entry("tablet", "ollama", "phi4", "serving", { online: false }),
    entry("laptop", "ollama", "nomic-embed", "serving", { modality: "embedding" }),
    entry("laptop", "lmstudio", "deepseek-r1", "installed"),
  ];

  it("offers the serving capabilities, then serving directory models not already offered", () => {
    const capabilities = [
      chat("studio", "qwen3:8b"),
      chat("laptop", "ollama/gemma3:4b"),
      readCapability({ node: "studio", identifier: "flux", kind: "CAPABILITY_KIND_IMAGE_GENERATION" }),
    ];
    expect(availableChatModels(capabilities, directory).map((c) => `${c.node} ${c.identifier}`)).toEqual([
      "studio qwen3:8b",
      "laptop ollama/gemma3:4b",
      "studio ollama/qwen3:8b",
    ]);
  });

  it("offers installed chat capabilities to start, then installed directory models", () => {
    const startable = [
      chat("studio", "qwen3:14b", { state: "installed" }),
      readCapability({ node: "studio", identifier: "sdxl", modality: "image", state: "installed" }),
      chat("laptop", "lmstudio/deepseek-r1", { state: "installed" }),
    ];
    expect(startableChatModels(startable, directory).map((c) => `${c.node} ${c.identifier} ${c.state}`)).toEqual([
      "studio qwen3:14b installed",
      "laptop lmstudio/deepseek-r1 installed",
      "laptop ollama/mistral:7b installed",
    ]);
  });
});
