// Records as the agent sends them, for the models feature's tests.
import { readIntegration, readModelDirectory, readRuntime, type Integration, type ModelDirectory, type Runtime } from "@/agent/api/catalog";

type Json = Record<string, unknown>;

export const fullLifecycle = { canStart: true, canStop: true, canPull: true, canLoad: true, canUnload: true, canDelete: true };

export function runtimeJson(overrides: Json = {}): Json {
  return {
    name: "ollama",
    displayName: "Ollama",
    class: "inference",
    standing: "pushed",
    installed: true,
    reachable: true,
    version: "0.12.3",
    lifecycle: fullLifecycle,
    ...overrides,
  };
}

export function runtime(overrides: Json = {}): Runtime {
  return readRuntime(runtimeJson(overrides));
}

export function directoryModelJson(name: string, overrides: Json = {}): Json {
  return {
    name,
    node: "studio",
    computer: "studio",
    runtime: "ollama",
    runtimeDisplayName: "Ollama",
    model: name,
    modality: "chat",
    state: "serving",
    worksWith: ["claude-code", "codex"],
    ...overrides,
  };
}

export function directory(models: Json[]): ModelDirectory {
  return readModelDirectory({ gateway: { openAiBaseUrl: "http://127.0.0.1:36121/v1", anthropicBaseUrl: "http://127.0.0.1:36121" }, models });
}

export function integration(overrides: Json = {}): Integration {
  return readIntegration({
    identifier: "codex",
    displayName: "Codex",
    requiredDialect: "openai-responses",
    installed: true,
    executable: "/usr/bin/codex",
    agentSessions: true,
    ...overrides,
  });
}
