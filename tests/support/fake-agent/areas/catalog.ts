// Runtimes, the gateway's model directory and keys, and coding-agent integrations.
import type { FakeAgent, Json, State } from "../server";
import { list, obj } from "../sse";

export function defaults(): State {
  return {
    providers: [
      { name: "ollama", displayName: "Ollama", class: "inference", installed: true, reachable: true, lifecycle: { canStart: true, canStop: true, canPull: true, canLoad: true, canUnload: true, canDelete: true }, models: ["library/qwen3:8b"] },
    ],
    gatewayModels: { models: [{ name: "qwen3:8b", node: "studio", runtime: "ollama", model: "qwen3:8b", worksWith: ["claude"], thisDevice: true }] },
    gatewayKeys: [],
    integrations: [{ identifier: "claude", displayName: "Claude Code", installed: true, agentSessions: true }],
    runtimeModelRequests: [],
  };
}

let keyCounter = 0;

function changeProvider(a: FakeAgent, name: string, change: { [key: string]: Json }): void {
  a.update({ providers: list(a.state.providers).map((p) => (obj(p).name === name ? { ...obj(p), ...change } : p)) });
}

// Each read of the runtimes moves a running install one step on, then finishes it, so that a
// client that polls sees it run and end.
function advanceInstalls(a: FakeAgent): void {
  for (const p of list(a.state.providers)) {
    const job = obj(obj(p).install);
    if (job.phase !== "running") continue;
    const step = Number(job.step ?? 0);
    const done = step >= Number(job.stepCount ?? 0);
    const change: { [key: string]: Json } = done
      ? { install: { ...job, phase: "succeeded" }, installed: true }
      : { install: { ...job, step: step + 1 } };
    changeProvider(a, String(obj(p).name ?? ""), change);
  }
}

export function register(agent: FakeAgent): void {
  agent.route("GET", "/api/providers", (_req, a) => {
    advanceInstalls(a);
    return { json: { providers: a.state.providers } };
  });
  agent.route("PUT", "/api/providers/:name", (req, a) => {
    const change = { ...obj(req.json) };
    delete change.apiKey;
    let found: Json = null;
    a.update({
      providers: list(a.state.providers).map((p) => {
        if (obj(p).name !== req.params.name) return p;
        found = { ...obj(p), ...change };
        return found;
      }),
    });
    return found === null ? { status: 404, json: { error: "no such runtime" } } : { json: found };
  });
  agent.route("POST", "/api/providers/custom", (req, a) => {
    const body = obj(req.json);
    const runtime = { name: `custom-${list(a.state.providers).length}`, displayName: body.displayName ?? "", custom: true, baseUrl: body.baseUrl ?? "" };
    a.update({ providers: [...list(a.state.providers), runtime] });
    return { json: runtime };
  });
  agent.route("POST", "/api/providers/:name/install", (req, a) => {
    const plan = obj(obj(list(a.state.providers).find((p) => obj(p).name === req.params.name)).installPlan);
    changeProvider(a, req.params.name ?? "", { install: { phase: "running", command: plan.command ?? "", step: 1, stepCount: 2 } });
    return { json: { ok: true } };
  });
  agent.route("POST", "/api/providers/:name/start", (req, a) => {
    changeProvider(a, req.params.name ?? "", { reachable: true });
    return { json: { output: `started ${req.params.name}` } };
  });
  agent.route("POST", "/api/providers/:name/stop", (req, a) => {
    changeProvider(a, req.params.name ?? "", { reachable: false });
    return { json: { output: `stopped ${req.params.name}` } };
  });
  const logModel = (a: FakeAgent, path: string, body: Json | undefined) => {
    a.state.runtimeModelRequests = [...list(a.state.runtimeModelRequests), { path, body: body ?? null }];
  };
  for (const prefix of ["/api", "/api/nodes/:node"]) {
    agent.route("POST", `${prefix}/providers/:name/models/pull`, (req, a) => {
      logModel(a, req.path, req.json);
      return { json: { pull: { model: obj(req.json).model ?? "", phase: "pulling", percent: 0, canCancel: true } } };
    });
    agent.route("POST", `${prefix}/providers/:name/models/load`, (req, a) => {
      logModel(a, req.path, req.json);
      return { json: { contextLength: 8192 } };
    });
    agent.route("POST", `${prefix}/providers/:name/models/unload`, (req, a) => {
      logModel(a, req.path, req.json);
      return { json: { ok: true } };
    });
  }
  agent.route("GET", "/api/gateway/models", (_req, a) => ({ json: a.state.gatewayModels }));
  agent.route("GET", "/api/gateway/keys", (_req, a) => ({ json: { keys: a.state.gatewayKeys } }));
  agent.route("POST", "/api/gateway/keys", (req, a) => {
    const body = obj(req.json);
    const key = { identifier: `key-${++keyCounter}`, label: body.label ?? "", scopes: body.scopes ?? [], defaultModel: body.defaultModel ?? "" };
    a.state.gatewayKeys = [...list(a.state.gatewayKeys), key];
    return { json: { key, secret: `qm_secret_${keyCounter}_abcdefghijklmnop` } };
  });
  agent.route("DELETE", "/api/gateway/keys/:id", (req, a) => {
    a.state.gatewayKeys = list(a.state.gatewayKeys).filter((k) => obj(k).identifier !== req.params.id);
    return { status: 204 };
  });
  agent.route("GET", "/api/integrations", (_req, a) => ({ json: { integrations: a.state.integrations } }));
  agent.route("POST", "/api/integrations/:id/editor", (req) => ({ json: { model: obj(req.json).model ?? "", files: ["~/.config/editor.json"], note: "" } }));
  agent.route("DELETE", "/api/integrations/:id/editor", () => ({ status: 204 }));
  agent.route("POST", "/api/integrations/:id/install", () => ({ json: { ok: true } }));
  agent.route("POST", "/api/integrations/:id/launch-plan", (req) => ({
    json: { shellCommand: `${req.params.id}`, exportLine: "export ANTHROPIC_API_KEY=qm_launch_0123456789abcdef", keyIdentifier: "launch-1" },
  }));
  // Model names keep their slashes, so these two take the rest of the path.
  agent.route("DELETE", "/api/providers/:name/models/:a/:b", (req, a) => {
    logModel(a, req.path, null);
    return { status: 204 };
  });
  agent.route("DELETE", "/api/nodes/:node/providers/:name/models/:a/:b", (req, a) => {
    logModel(a, req.path, null);
    return { status: 204 };
  });
  for (const prefix of ["/api", "/api/nodes/:node"]) {
    agent.route("DELETE", `${prefix}/providers/:name/models/:model`, (req, a) => {
      logModel(a, req.path, null);
      return { status: 204 };
    });
    agent.route("DELETE", `${prefix}/providers/:name/pulls/:model`, (req, a) => {
      logModel(a, req.path, null);
      return { status: 204 };
    });
  }
  agent.channel("providers", (s) => ({ providers: list(s.providers) }));
  agent.channel("models", (s) => s.gatewayModels ?? null);
  agent.channel("agents", (s) => ({ integrations: list(s.integrations) }));
}
