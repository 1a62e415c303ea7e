// Status, devices, capabilities and conversations, with their live channels.
import type { FakeAgent, Json, State } from "../server";

export function defaults(): State {
  return {
    bootId: "boot-1",
    events: "stream",
    requireToken: null,
    status: {
      enrolled: true,
      daemonVersion: "2.17.5",
      hostname: "studio",
      accountName: "ada@example.com",
      role: "both",
      overlayAddress: "100.64.0.1",
      localCapabilities: ["chat"],
      update: null,
    },
    nodes: [
      { hostname: "studio", overlayAddress: "100.64.0.1", online: true, thisDevice: true, daemonVersion: "v2.17.5" },
      { hostname: "laptop", overlayAddress: "100.64.0.2", online: true, thisDevice: false, daemonVersion: "v2.17.5" },
    ],
    capabilities: [
      {
        node: "studio",
        identifier: "qwen3:8b",
        kind: "CAPABILITY_KIND_CHAT",
        modality: "chat",
        displayName: "Qwen3 8B",
        state: "serving",
      },
    ],
    startableCapabilities: [],
    profiles: [],
    conversations: [],
    runners: [],
    downloads: null,
    appUpdates: [],
  };
}

const list = (value: Json | undefined): Json[] => (Array.isArray(value) ? value : []);

export function register(agent: FakeAgent): void {
  agent.route("GET", "/api/status", (_req, a) => {
    if (a.state.status === null) return { status: 503, json: { error: "starting" } };
    return { json: a.state.status };
  });
  agent.route("GET", "/api/nodes", (_req, a) => ({ json: { nodes: list(a.state.nodes) } }));
  agent.route("GET", "/api/capabilities", (req, a) => ({
    json: {
      capabilities:
        req.query.state === "all"
          ? [...list(a.state.capabilities), ...list(a.state.startableCapabilities)]
          : list(a.state.capabilities),
    },
  }));
  agent.route("GET", "/api/conversations", (_req, a) => ({ json: { conversations: list(a.state.conversations) } }));
  agent.route("GET", "/api/runners", (_req, a) => ({ json: { runners: list(a.state.runners) } }));
  agent.route("POST", "/api/update/app", (req, a) => {
    a.state.appUpdates = [...list(a.state.appUpdates), req.json ?? null];
    return { status: 204 };
  });
  agent.route("POST", "/api/setup/chat", () => ({ json: { ok: true } }));
  agent.route("POST", "/api/nodes/:node/setup/chat", () => ({ json: { ok: true } }));

  agent.channel("node", (s) => s.status ?? null);
  agent.channel("fleet", (s) => ({
    nodes: list(s.nodes),
    capabilities: list(s.capabilities),
    profiles: list(s.profiles),
  }));
  agent.channel("serving", (s) => ({ runners: list(s.runners) }));
  agent.channel("activity", (s) => s.downloads ?? null);
  agent.channel("conversations", (s) => ({ conversations: list(s.conversations) }));
}
