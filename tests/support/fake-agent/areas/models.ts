// This device's and other devices' setup, downloads, model inventory, telemetry and start plans.
import type { FakeAgent, Json, RequestInfo, State } from "../server";
import { list, obj } from "../sse";

function setup(): Json {
  const modality = { engineOffer: null, setup: { phase: "" }, runner: null };
  return {
    hardware: { platform: "linux", gpuName: "RTX 4090", gpuMemoryGigabytes: 24, usableMemoryGigabytes: 20 },
    suggestedHostname: "studio",
    starterModel: "qwen3:8b",
    ollama: { installed: false },
    chat: modality,
    coding: modality,
    speechToText: modality,
    image: modality,
    threeDimensional: modality,
    music: modality,
    voice: modality,
  };
}

export function defaults(): State {
  return {
    setup: setup(),
    downloads: { setups: {}, downloadJobs: [], models: [] },
    inventory: { models: [], groups: [], ungrouped: [] },
    telemetry: { gpus: [{ index: 0, name: "RTX 4090", utilizationPercent: 10, memoryUsedGigabytes: 2, memoryTotalGigabytes: 24 }], selectedGpuIndices: [0] },
    // Modality → the plan POST …/setup/{modality}/plan answers.
    plans: {},
    // Modality → the capability that serves once its setup has run.
    setupServes: {},
    // Host → the same four records for another device.
    remoteNodes: {},
    setupRequests: [],
  };
}

// Each read of the downloads moves a running setup one step on, so that a
// client that polls sees it pass through its phases and finish.
const nextPhase: Record<string, string> = { engine: "model", model: "starting", starting: "ready" };

function advance(agent: FakeAgent, downloads: { [key: string]: Json }): void {
  const setups = { ...obj(downloads.setups) };
  let served = false;
  for (const [modality, progress] of Object.entries(setups)) {
    const phase = String(obj(progress).phase ?? "");
    const next = nextPhase[phase];
    if (!next) continue;
    setups[modality] = { ...obj(progress), phase: next };
    const serves = obj(agent.state.setupServes)[modality];
    if (next === "ready" && serves) {
      agent.state.capabilities = [...list(agent.state.capabilities), serves];
      served = true;
    }
  }
  downloads.setups = setups;
  if (served) agent.update({});
}

function local(a: FakeAgent): { [key: string]: Json } {
  return a.state as { [key: string]: Json };
}

function remote(a: FakeAgent, req: RequestInfo): { [key: string]: Json } | null {
  const nodes = obj(a.state.remoteNodes);
  const node = nodes[req.params.host ?? ""];
  return node === undefined ? null : obj(node);
}

function registerFamily(agent: FakeAgent, prefix: string, scope: (a: FakeAgent, req: RequestInfo) => { [key: string]: Json } | null) {
  const missing = { status: 502, json: { error: "that device did not answer" } };
  agent.route("GET", `${prefix}/setup`, (req, a) => {
    const s = scope(a, req);
    return s ? { json: s.setup ?? setup() } : missing;
  });
  agent.route("GET", `${prefix}/downloads`, (req, a) => {
    const s = scope(a, req);
    if (!s) return missing;
    const downloads = obj(s.downloads ?? { setups: {}, downloadJobs: [], models: [] });
    const answer = JSON.parse(JSON.stringify(downloads)) as Json;
    advance(a, downloads);
    s.downloads = downloads;
    return { json: answer };
  });
  agent.route("GET", `${prefix}/models`, (req, a) => {
    const s = scope(a, req);
    return s ? { json: s.inventory ?? { models: [] } } : missing;
  });
  agent.route("GET", `${prefix}/telemetry`, (req, a) => {
    const s = scope(a, req);
    return s ? { json: s.telemetry ?? {} } : missing;
  });
  agent.route("POST", `${prefix}/setup/:modality/plan`, (req, a) => {
    const s = scope(a, req);
    if (!s) return missing;
    const plan = obj(s.plans)[req.params.modality ?? ""];
    return { json: plan ?? { modality: req.params.modality ?? "", model: obj(req.json).model ?? "", fits: true } };
  });
  agent.route("POST", `${prefix}/setup/catalog/refresh`, () => ({ json: { ok: true } }));
  agent.route("POST", `${prefix}/setup/:modality/dismiss`, (req, a) => {
    const s = scope(a, req);
    if (!s) return missing;
    const downloads = obj(s.downloads);
    const setups = { ...obj(downloads.setups) };
    delete setups[req.params.modality ?? ""];
    s.downloads = { ...downloads, setups };
    return { json: { ok: true } };
  });
  agent.route("POST", `${prefix}/setup/:modality`, (req, a) => {
    const s = scope(a, req);
    if (!s) return missing;
    const model = String(obj(req.json).model ?? "");
    a.state.setupRequests = [...list(a.state.setupRequests), { prefix: req.path, model }];
    const downloads = obj(s.downloads ?? { setups: {}, downloadJobs: [], models: [] });
    s.downloads = {
      ...downloads,
      setups: { ...obj(downloads.setups), [req.params.modality ?? ""]: { phase: "model", modelFileName: model } },
    };
    return { json: { ok: true } };
  });
  agent.route("POST", `${prefix}/downloads/dismiss`, () => ({ json: { ok: true } }));
  agent.route("POST", `${prefix}/runners/:modality/stop`, (req, a) => {
    const s = scope(a, req);
    if (!s) return missing;
    s.runners = list(s.runners).filter((r) => obj(r).modality !== req.params.modality);
    a.update({});
    return { json: { ok: true } };
  });
  agent.route("POST", `${prefix}/models/download`, () => ({ json: { ok: true } }));
  agent.route("POST", `${prefix}/models/download/cancel`, () => ({ json: { ok: true } }));
  agent.route("POST", `${prefix}/models/group/delete`, () => ({ json: { ok: true } }));
  agent.route("DELETE", `${prefix}/models/:modality/:file`, (req, a) => {
    const s = scope(a, req);
    if (!s) return missing;
    const inventory = obj(s.inventory);
    s.inventory = { ...inventory, models: list(inventory.models).filter((m) => obj(m).fileName !== req.params.file) };
    return { status: 204 };
  });
  agent.route("POST", `${prefix}/gpus/selection`, (req, a) => {
    const s = scope(a, req);
    if (!s) return missing;
    const selected = list(obj(req.json).selectedGpuIndices);
    s.telemetry = { ...obj(s.telemetry), selectedGpuIndices: selected };
    return { json: s.telemetry };
  });
}

export function register(agent: FakeAgent): void {
  registerFamily(agent, "/api", local);
  registerFamily(agent, "/api/nodes/:host", remote);
  agent.route("GET", "/api/nodes/:host/runners", (req, a) => {
    const s = remote(a, req);
    return s ? { json: { runners: list(s.runners) } } : { status: 502, json: { error: "that device did not answer" } };
  });
  agent.route("POST", "/api/nodes/:host/reset", () => ({ json: { ok: true } }));
  agent.route("GET", "/api/nodes/:host/update", (req, a) => ({ json: obj(remote(a, req)?.update) }));
  agent.route("POST", "/api/nodes/:host/update/apply", (req, a) => {
    const s = remote(a, req);
    const failure = s ? s.updateFailure : undefined;
    if (typeof failure === "string") return { status: 500, json: { error: failure } };
    return { json: obj(s?.update) };
  });
}
