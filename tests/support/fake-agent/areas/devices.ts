// Each device's readings and week, another device's runtimes and agent update, and `deviceFleet`:
// a realistic network of several devices (one offline, one older that lacks endpoints, long and
// non-ASCII names) with this device's runtimes, models, cloud vendors and coding agents, for
// tests to load with POST /__control/state.
import type { FakeAgent, Json, RequestInfo, State } from "../server";
import { list, obj } from "../sse";

const missingEndpoint = { status: 404, text: "404 page not found" };

function remoteNode(a: FakeAgent, req: RequestInfo): { [key: string]: Json } | null {
  const node = obj(a.state.remoteNodes)[req.params.host ?? ""];
  return node === undefined ? null : obj(node);
}

/** An older device's agent answers 404 without a body on the endpoints it names in `missing`. */
function lacks(node: { [key: string]: Json } | null, endpoint: string): boolean {
  return list(node?.missing).includes(endpoint);
}

/** The week form carries the history and the usage; the plain reading leaves them out. */
function telemetryAnswer(telemetry: Json | undefined, req: RequestInfo): Json {
  const all = obj(telemetry);
  if (req.query.history === "week") return all;
  const { history: _history, usage: _usage, ...reading } = all;
  return reading;
}

function setProfileRuntime(a: FakeAgent, host: string, name: string, reachable: boolean): boolean {
  let found = false;
  const profiles = list(a.state.profiles).map((entry) => {
    if (obj(entry).hostname !== host) return entry;
    const profile = obj(obj(entry).profile);
    const runtimes = list(profile.runtimes).map((r) => {
      if (obj(r).name !== name) return r;
      found = true;
      return { ...obj(r), reachable };
    });
    return { ...obj(entry), profile: { ...profile, runtimes } };
  });
  if (found) a.update({ profiles });
  return found;
}

export function register(agent: FakeAgent): void {
  agent.route("GET", "/api/telemetry", (req, a) => ({ json: telemetryAnswer(a.state.telemetry, req) }));
  agent.route("GET", "/api/nodes/:host/telemetry", (req, a) => {
    const node = remoteNode(a, req);
    if (!node) return { status: 502, json: { error: "that device did not answer" } };
    if (lacks(node, "telemetry")) return missingEndpoint;
    return { json: telemetryAnswer(node.telemetry, req) };
  });
  agent.route("GET", "/api/nodes/:host/update", (req, a) => {
    const node = remoteNode(a, req);
    if (lacks(node, "update")) return missingEndpoint;
    return { json: obj(node?.update) };
  });
  for (const action of ["start", "stop"] as const) {
    agent.route("POST", `/api/nodes/:host/providers/:name/${action}`, (req, a) => {
      const node = remoteNode(a, req);
      if (lacks(node, "providers")) return missingEndpoint;
      if (!setProfileRuntime(a, req.params.host ?? "", req.params.name ?? "", action === "start")) {
        return { status: 404, json: { error: `no runtime ${req.params.name} on ${req.params.host}` } };
      }
      return { json: { output: `${action === "start" ? "started" : "stopped"} ${req.params.name}` } };
    });
  }
}

// ---- the fleet fixture ----------------------------------------------------------------------

export const thisHost = "studio";
export const macHost = "Zoë’s MacBook Pro";
export const olderHost = "old-workstation-under-the-stairs-with-a-very-long-name-цех-7";
export const offlineHost = "nas-box";
export const serverHost = "gpu-server-01";

const allAgents = ["claude-code", "codex", "opencode", "pi", "hermes", "openclaw", "continue", "copilot"];

/** A week of history ending now, with a daily swing so the sparklines have a shape. */
function week(base: { cpu: number; memory: number; gpu?: number; vram?: number }): Json[] {
  const now = Date.now();
  return Array.from({ length: 28 }, (_, i) => {
    const swing = Math.sin(i / 2) * 18;
    return {
      atUnixMilliseconds: now - (27 - i) * 6 * 3_600_000,
      cpuPercent: Math.max(0, Math.round(base.cpu + swing)),
      memoryPercent: Math.round(base.memory + swing / 3),
      ...(base.gpu === undefined ? {} : { gpuPercent: Math.max(0, Math.round(base.gpu + swing * 1.5)) }),
      ...(base.vram === undefined ? {} : { vramPercent: Math.round(base.vram + swing / 2) }),
    };
  });
}

function usage(requests: number[]): Json[] {
  const day = (back: number) => new Date(Date.now() - back * 86_400_000).toISOString().slice(0, 10);
  return requests.map((count, i) => ({ day: day(requests.length - 1 - i), requests: count, tokens: count * 1_830 }));
}

const runtimeModels = {
  qwen: { name: "qwen3:8b", displayName: "Qwen3 8B", state: "loaded", contextLength: 40_960, loadedContextLength: 8_192, sizeBytes: 5_225_000_000, memoryBytes: 6_100_000_000, parameters: "8.2B", quantization: "Q4_K_M", traits: ["tools", "thinking"] },
  gemma: { name: "library/gemma3:12b", displayName: "Gemma 3 12B", state: "ready", contextLength: 131_072, sizeBytes: 8_100_000_000, parameters: "12.2B", quantization: "Q4_K_M", traits: ["vision"] },
  embed: { name: "nomic-embed-text:latest", state: "ready", kind: "embedding", contextLength: 2_048, sizeBytes: 274_000_000, parameters: "137M", quantization: "F16" },
  coder: { name: "hf.co/bartowski/Qwen2.5-Coder-14B-Instruct-GGUF:Q5_K_M", state: "resting", sizeBytes: 10_500_000_000 },
};

const installPlan = (command: string): Json => ({
  manager: "script",
  command,
  available: true,
  steps: [
    { display: command, found: false },
    { display: "~/.local/bin/ollama serve (starts on demand)", found: false },
  ],
});

function providers(): Json[] {
  const lifecycle = { canStart: true, canStop: true, canPull: true, canLoad: true, canUnload: true, canDelete: true, canCancelPulls: true };
  return [
    { name: "quillmar", displayName: "Quillmar engine", class: "inference", managed: true, installed: true, standing: "pushed" },
    {
      name: "ollama",
      displayName: "Ollama",
      class: "inference",
      standing: "pushed",
      installed: true,
      reachable: true,
      version: "0.12.3",
      shared: true,
      baseUrl: "http://127.0.0.1:11434",
      models: ["qwen3:8b", "library/gemma3:12b", "nomic-embed-text:latest"],
      lifecycle,
      pullHint: "for example qwen3:8b, llama3.2, hf.co/user/repo:Q4_K_M",
      latestVersion: "0.12.5",
      updateAvailable: true,
      updateHint: "run the installer again to update",
      modelRows: [runtimeModels.qwen, runtimeModels.gemma, runtimeModels.embed, { name: "library/mistral-small:24b", state: "downloading" }],
      pulls: [{ model: "library/mistral-small:24b", phase: "pulling", completedBytes: 6_200_000_000, totalBytes: 14_300_000_000, percent: 43.4, canCancel: true }],
      settings: [
        { key: "baseUrl", type: "url", label: "Address", default: "http://127.0.0.1:11434", value: "http://127.0.0.1:11434" },
        { key: "contextLength", type: "number", label: "Context length", default: "8192", value: 16384 },
      ],
    },
    {
      name: "lmstudio",
      displayName: "LM Studio",
      class: "inference",
      standing: "supported",
      installed: true,
      reachable: false,
      version: "0.3.31",
      lifecycle: { canStart: true, canStop: true, startHint: "Open LM Studio once so that it finishes its own setup." },
      modelRows: [runtimeModels.coder],
      settings: [{ key: "baseUrl", type: "url", label: "Address", default: "http://127.0.0.1:1234", value: "http://127.0.0.1:1234" }],
    },
    {
      name: "comfyui",
      displayName: "ComfyUI",
      class: "studio",
      standing: "supported",
      installed: true,
      reachable: true,
      version: "0.3.66",
      uiPort: 8188,
      sharedInterface: false,
      lifecycle: { canStart: true, canStop: true },
    },
    {
      name: "custom-1",
      displayName: "Studio vLLM on the rack — Ünïcode",
      class: "inference",
      custom: true,
      reachable: false,
      baseUrl: "http://192.168.1.20:8000/v1",
      failureReason: "connection refused",
      settings: [
        { key: "baseUrl", type: "url", label: "Address", default: "", value: "http://192.168.1.20:8000/v1" },
        { key: "apiKey", type: "secret", label: "API key", hint: "", value: { set: true } },
      ],
    },
    {
      name: "vllm",
      displayName: "vLLM",
      class: "inference",
      standing: "pushed",
      lifecycle: { canStart: true, canStop: true },
      installPlan: installPlan("uv tool install vllm==0.11.0"),
    },
    {
      name: "llamacpp",
      displayName: "llama.cpp server",
      class: "inference",
      standing: "supported",
      installPlan: installPlan("curl -fsSL https://example.invalid/llama.cpp/install.sh | sh"),
    },
    { name: "localai", displayName: "LocalAI", class: "inference", standing: "fallback", installPlan: installPlan("docker pull localai/localai:v3.6") },
    {
      name: "openai",
      displayName: "OpenAI",
      class: "cloud",
      reachable: true,
      shared: true,
      settings: [
        { key: "apiKey", type: "secret", label: "API key", hint: "create one at https://platform.openai.com/api-keys", value: { set: true } },
        { key: "baseUrl", type: "url", label: "Address", default: "https://api.openai.com/v1", value: "https://api.openai.com/v1" },
      ],
      modelRows: [
        { name: "gpt-5", displayName: "GPT-5", remote: true },
        { name: "gpt-5-mini", displayName: "GPT-5 mini", remote: true },
        { name: "o4-mini", remote: true },
        { name: "text-embedding-3-large", kind: "embedding", remote: true },
        { name: "gpt-image-1", kind: "image", remote: true },
      ],
    },
    {
      name: "openrouter",
      displayName: "OpenRouter",
      class: "cloud",
      reachable: false,
      failureReason: "the key was refused (401)",
      sharingWithheld: "its terms allow one person per key",
      settings: [{ key: "apiKey", type: "secret", label: "API key", hint: "", value: { set: true } }],
    },
    {
      name: "anthropic",
      displayName: "Anthropic",
      class: "cloud",
      settings: [{ key: "apiKey", type: "secret", label: "API key", hint: "keys are made at https://console.anthropic.com", value: null }],
    },
  ];
}

function directory(): Json {
  const model = (name: string, node: string, computer: string, runtime: string, runtimeDisplayName: string, rest: { [key: string]: Json } = {}): Json => ({
    name,
    node,
    computer,
    runtime,
    runtimeDisplayName,
    model: name.slice(name.indexOf("/") + 1),
    modality: "chat",
    state: "serving",
    worksWith: allAgents,
    ...rest,
  });
  return {
    gateway: { openAiBaseUrl: "http://127.0.0.1:36121/v1", anthropicBaseUrl: "http://127.0.0.1:36121" },
    models: [
      model("studio/qwen3:8b", thisHost, thisHost, "ollama", "Ollama", { thisDevice: true }),
      model("studio/gemma3:12b", thisHost, thisHost, "ollama", "Ollama", { state: "installed", worksWith: ["codex", "pi", "hermes"] }),
      model("gpu-server-01/meta-llama/Llama-3.3-70B-Instruct", serverHost, serverHost, "llamacpp", "llama.cpp"),
      model("gpu-server-01/Qwen2.5-Coder-32B-Instruct", serverHost, serverHost, "llamacpp", "llama.cpp", { state: "loading", worksWith: ["continue", "copilot"] }),
      model("zoe-macbook/lmstudio-community/gemma-3-27b-it-GGUF", macHost, macHost, "lmstudio", "LM Studio", { worksWith: ["claude-code", "codex"] }),
      model("nas-box/phi-4-mini", offlineHost, offlineHost, "ollama", "Ollama", { online: false, worksWith: ["opencode"] }),
      model("openai/gpt-5", thisHost, thisHost, "openai", "OpenAI", { cloud: true, remote: true }),
      model("studio/deepseek-r1:32b", thisHost, thisHost, "ollama", "Ollama", { state: "available", worksWith: [] }),
      model("studio/whisper-large-v3-turbo", thisHost, thisHost, "whispercpp", "whisper.cpp", { modality: "speechToText", worksWith: [] }),
    ],
  };
}

function integrations(): Json[] {
  return [
    { identifier: "claude-code", displayName: "Claude Code", requiredDialect: "anthropic-messages", installed: true, executable: "/home/ada/.local/bin/claude", agentSessions: true, homepage: "https://claude.com/claude-code" },
    {
      identifier: "codex",
      displayName: "Codex",
      requiredDialect: "openai-responses",
      installed: true,
      executable: "/home/ada/.npm-global/lib/node_modules/@openai/codex/bin/codex.js",
      agentSessions: false,
      adapterPlan: { manager: "npm", command: "npm install -g @zed-industries/codex-acp@0.3.4", available: true, steps: [{ display: "npm install -g @zed-industries/codex-acp@0.3.4", found: false }] },
      editor: { editor: "VS Code", applied: true, model: "studio/qwen3:8b" },
    },
    {
      identifier: "opencode",
      displayName: "OpenCode",
      requiredDialect: "openai-chat",
      installed: false,
      install: { manager: "npm", command: "npm install -g opencode-ai@0.15.2", available: true, steps: [{ display: "npm install -g opencode-ai@0.15.2", found: false }] },
      editor: { editor: "Zed", applied: false },
    },
    {
      identifier: "copilot",
      displayName: "GitHub Copilot",
      requiredDialect: "openai-chat",
      installed: false,
      homepage: "https://github.com/features/copilot",
      install: { manager: "", command: "", available: false, refusal: "GitHub Copilot installs from inside your editor." },
    },
    { identifier: "hermes", displayName: "Hermes", requiredDialect: "openai-chat", installed: true, executable: "/usr/local/bin/hermes", oneTurn: true, note: "Answers one request and exits: it runs in a terminal only." },
  ];
}

function chatSetup(): Json {
  const entry = { engineOffer: null, setup: { phase: "" }, runner: null };
  return {
    hardware: {
      platform: "linux",
      gpuName: "NVIDIA GeForce RTX 4090",
      gpuMemoryGigabytes: 24,
      usableMemoryGigabytes: 22,
      assessments: [{ modality: "music", grade: "grey", note: "music needs 32 GB of graphics memory" }],
      chatOptions: [
        { name: "qwen3-8b", modelName: "Qwen3 8B", ollamaTag: "qwen3:8b", ggufGigabytes: 5.2, grade: "blue", tokensPerSecond: 118, downloadable: true, installed: true, qualityTier: "good", speedGrade: "blue" },
        { name: "gemma3-12b", modelName: "Gemma 3 12B", ollamaTag: "gemma3:12b", ggufGigabytes: 8.1, grade: "green", tokensPerSecond: 74, recommended: true, downloadable: true, qualityTier: "very good", speedGrade: "green" },
        { name: "qwen3-32b-class", modelName: "Qwen3 32B", ollamaTag: "qwen3:32b", ggufGigabytes: 19.8, grade: "orange", tokensPerSecond: 31, downloadable: true, qualityTier: "frontier", speedGrade: "orange", specialty: "reasoning" },
        { name: "llama-3.1-8b", modelName: "", ollamaTag: "llama3.1:8b", ggufGigabytes: 4.9, grade: "blue", tokensPerSecond: 121, installed: true, describedBy: "receipt" },
      ],
      codingOptions: [
        { name: "qwen2.5-coder-7b", modelName: "Qwen2.5 Coder 7B", ollamaTag: "qwen2.5-coder:7b", ggufGigabytes: 4.7, grade: "blue", tokensPerSecond: 126, recommended: true, downloadable: true, specialty: "coding", qualityTier: "good", speedGrade: "blue" },
      ],
      imageOptions: [
        { name: "FLUX.1 schnell", identifier: "flux-schnell-q8", downloadGigabytes: 12.4, grade: "green", secondsPerResult: 9, recommended: true, downloadable: true, installed: true, qualityTier: "very good", speedGrade: "green" },
      ],
    },
    chat: { ...entry, engineOffer: { engine: "llamacpp", version: "b6710", backend: "cuda", sizeBytes: 310_000_000 } },
    coding: { ...entry, engineOffer: { engine: "llamacpp", version: "b6710", backend: "cuda", sizeBytes: 310_000_000 } },
    speechToText: entry,
    image: entry,
    threeDimensional: entry,
    music: entry,
    voice: entry,
  };
}

const gpu = (index: number, name: string, used: number, total: number, load: number, temperature: number, selected = true): Json => ({
  index,
  name,
  utilizationPercent: load,
  memoryUsedGigabytes: used,
  memoryTotalGigabytes: total,
  temperatureCelsius: temperature,
  selected,
});

/** A network of several devices, ready to merge into the fake agent's state. */
export function deviceFleet(): State {
  const hoursAgo = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString();
  return {
    nodes: [
      { hostname: thisHost, overlayAddress: "100.64.0.1", online: true, thisDevice: true, daemonVersion: "v2.17.5" },
      { hostname: macHost, overlayAddress: "100.64.0.2", online: true, daemonVersion: "v2.17.5" },
      { hostname: serverHost, overlayAddress: "100.64.0.5", online: true, badge: "Lab", daemonVersion: "v2.17.5" },
      { hostname: olderHost, overlayAddress: "100.64.0.3", online: true, daemonVersion: "v2.9.0", updateAvailable: true },
      { hostname: offlineHost, overlayAddress: "100.64.0.4", online: false, badge: "Lab", lastSeen: hoursAgo(26), daemonVersion: "v2.16.1", updateRequired: true },
    ],
    capabilities: [
      { node: thisHost, identifier: "library/qwen3:8b", kind: "CAPABILITY_KIND_CHAT", modality: "chat", displayName: "Qwen3 8B", state: "serving" },
      { node: thisHost, identifier: "flux-schnell-q8", kind: "CAPABILITY_KIND_IMAGE_GENERATION", modality: "image", state: "serving" },
      { node: serverHost, identifier: "meta-llama/Llama-3.3-70B-Instruct", kind: "CAPABILITY_KIND_CHAT", modality: "chat", state: "serving" },
      { node: macHost, identifier: "whisper-large-v3-turbo", kind: "CAPABILITY_KIND_SPEECH_TO_TEXT", modality: "speechToText", state: "serving", canStop: false },
    ],
    profiles: [
      {
        hostname: macHost,
        profile: {
          gpuName: "Apple M3 Max (unified memory)",
          runtimes: [
            { name: "lmstudio", displayName: "LM Studio", installed: true, reachable: true },
            { name: "ollama", displayName: "", installed: true, reachable: false },
            { name: "vllm", displayName: "vLLM", installed: false },
          ],
        },
      },
      {
        hostname: serverHost,
        profile: { gpuName: "NVIDIA RTX A6000", runtimes: [{ name: "llamacpp", displayName: "llama.cpp server", installed: true, reachable: true }] },
      },
    ],
    telemetry: {
      gpus: [gpu(0, "NVIDIA GeForce RTX 4090", 9.6, 24, 37, 61)],
      selectedGpuIndices: [0],
      system: { cpuUtilizationPercent: 23.4, cpuCores: 24, memoryUsedBytes: 41_000_000_000, memoryTotalBytes: 68_719_476_736 },
      history: week({ cpu: 25, memory: 58, gpu: 30, vram: 40 }),
      usage: usage([412, 380, 0, 96, 1_204, 877, 530]),
    },
    setup: chatSetup(),
    inventory: {
      models: [
        { modality: "chat", fileName: "qwen3-8b-q4_k_m.gguf", sizeBytes: 5_225_000_000 },
        { modality: "image", fileName: "flux1-schnell-q8_0.gguf", sizeBytes: 12_400_000_000 },
        { modality: "chat", fileName: "mymodel.Q4_K_M.gguf", sizeBytes: 4_100_000_000 },
        { modality: "voice", fileName: "kokoro/voices.bin", sizeBytes: 28_000_000 },
      ],
      groups: [
        { modality: "chat", identifier: "qwen3:8b", name: "Qwen3 8B", fileNames: ["qwen3-8b-q4_k_m.gguf"], sizeBytes: 5_225_000_000 },
        { modality: "image", identifier: "flux-schnell-q8", name: "FLUX.1 schnell", fileNames: ["flux1-schnell-q8_0.gguf", "ae.safetensors", "t5xxl_q8.gguf"], sizeBytes: 17_100_000_000, complete: false },
      ],
      ungrouped: [
        { modality: "chat", fileName: "mymodel.Q4_K_M.gguf", sizeBytes: 4_100_000_000, servable: true },
        { modality: "voice", fileName: "kokoro/voices.bin", sizeBytes: 28_000_000, servable: false },
      ],
    },
    downloads: {
      setups: {},
      downloadJobs: [
        { modality: "coding", model: "qwen2.5-coder:7b", displayName: "Qwen2.5 Coder 7B", phase: "files", fileNames: ["qwen2.5-coder-7b-q4_k_m.gguf"] },
        { modality: "image", model: "sd35-large", displayName: "Stable Diffusion 3.5 Large", phase: "failed", failureReason: "the disk is full" },
      ],
      models: [
        { modality: "coding", fileName: "qwen2.5-coder-7b-q4_k_m.gguf", state: "downloading", receivedBytes: 1_900_000_000, totalBytes: 4_700_000_000 },
        { modality: "speechToText", fileName: "ggml-large-v3-turbo.bin", state: "queued", totalBytes: 1_620_000_000 },
      ],
    },
    runners: [{ modality: "chat", engineName: "llamacpp", modelFileName: "qwen3-8b-q4_k_m.gguf", modelIdentifier: "qwen3:8b", status: { state: "healthy", inFlight: 0, lastUsedAt: hoursAgo(0.2) } }],
    providers: providers(),
    gatewayModels: directory(),
    integrations: integrations(),
    remoteNodes: {
      [serverHost]: {
        setup: chatSetup(),
        downloads: { setups: {}, downloadJobs: [], models: [] },
        runners: [{ modality: "chat", engineName: "llamacpp", modelFileName: "Llama-3.3-70B-Instruct-Q4_K_M.gguf", status: { state: "healthy", inFlight: 2 } }],
        inventory: {
          models: [
            { modality: "chat", fileName: "Llama-3.3-70B-Instruct-Q4_K_M.gguf", sizeBytes: 42_500_000_000 },
            { modality: "image", fileName: "sdxl/unet.safetensors", sizeBytes: 5_100_000_000 },
            { modality: "image", fileName: "sdxl/vae.safetensors", sizeBytes: 335_000_000 },
          ],
          groups: [{ modality: "chat", identifier: "llama3.3:70b", name: "Llama 3.3 70B Instruct", fileNames: ["Llama-3.3-70B-Instruct-Q4_K_M.gguf"], sizeBytes: 42_500_000_000 }],
          ungrouped: [
            { modality: "image", fileName: "sdxl/unet.safetensors", sizeBytes: 5_100_000_000 },
            { modality: "image", fileName: "sdxl/vae.safetensors", sizeBytes: 335_000_000 },
          ],
        },
        telemetry: {
          gpus: [gpu(0, "NVIDIA RTX A6000", 44.1, 48, 81, 74), gpu(1, "NVIDIA RTX A6000", 2.3, 48, 0, 39, false)],
          selectedGpuIndices: [0],
          system: { cpuUtilizationPercent: 12, cpuCores: 64, memoryUsedBytes: 96_000_000_000, memoryTotalBytes: 274_877_906_944 },
          history: week({ cpu: 14, memory: 35, gpu: 60, vram: 55 }),
          usage: usage([2_310, 1_980, 2_544, 2_101, 3_012, 450, 380]),
        },
        update: { available: false },
      },
      [macHost]: {
        setup: chatSetup(),
        telemetry: {
          gpus: [gpu(0, "Apple M3 Max (unified memory)", 18.2, 96, 12, 0)],
          system: { cpuUtilizationPercent: 8, cpuCores: 16, memoryUsedBytes: 61_000_000_000, memoryTotalBytes: 137_438_953_472 },
          history: week({ cpu: 10, memory: 45, gpu: 15, vram: 20 }),
          usage: usage([12, 40, 3, 0, 0, 18, 27]),
        },
        update: { available: false },
      },
      // An older agent: no processor or memory reading, no history yet, and no update endpoint.
      [olderHost]: {
        missing: ["update"],
        telemetry: { gpus: [], history: [{ cpuPercent: 40, memoryPercent: 70 }] },
        update: { available: true, latest: "2.17.5", requested: true, managedBy: "app" },
      },
    },
  };
}
