// Spaces, access rules and grants, tool servers, problem reports, feedback and usage events.
import type { FakeAgent, State } from "../server";
import { list, obj } from "../sse";

export function defaults(): State {
  return {
    spaces: [{ user: "ada", name: "Ada", inUse: true, devices: 2, openSessions: [] }],
    access: { spaces: [], devices: [] },
    accessList: { live: true, assignedTo: "", people: 1 },
    accessChanges: [],
    toolServers: [{ identifier: "files", displayName: "Files", origin: "curated", state: "stopped", enabled: true }],
    fleetToolServers: [],
    registryServers: [{ name: "io.example/search", title: "Search", version: "1.0.0", options: [] }],
    problems: [],
    feedback: [],
    feedbackMissing: false,
    analytics: [],
  };
}

export function register(agent: FakeAgent): void {
  agent.route("GET", "/api/spaces-in-use", (_req, a) => ({ json: { spaces: a.state.spaces } }));
  agent.route("PUT", "/api/spaces-in-use", (req, a) => {
    const body = obj(req.json);
    const space = list(a.state.spaces).find((s) => obj(s).user === body.user);
    if (!space) return { status: 404, json: { error: "no such space" } };
    const open = list(obj(space).openSessions);
    if (body.inUse === false && open.length > 0 && body.confirm !== true) {
      return { status: 409, json: { error: "sessions are open in this space", openSessions: open } };
    }
    a.state.spaces = list(a.state.spaces).map((s) => (obj(s).user === body.user ? { ...obj(s), inUse: body.inUse ?? false } : s));
    return { json: { spaces: a.state.spaces } };
  });
  agent.route("GET", "/api/access", (_req, a) => ({ json: a.state.access }));
  agent.route("POST", "/api/access", (req, a) => {
    a.state.accessChanges = [...list(a.state.accessChanges), req.json ?? null];
    return { json: { ok: true } };
  });
  agent.route("GET", "/api/access-list", (_req, a) => ({ json: a.state.accessList }));

  const listing = (a: FakeAgent) => ({ toolServers: list(a.state.toolServers), fleetToolServers: list(a.state.fleetToolServers) });
  agent.route("GET", "/api/tool-servers", (_req, a) => ({ json: listing(a) }));
  agent.route("GET", "/api/tool-servers/registry", (req, a) => ({
    json: {
      servers: list(a.state.registryServers).filter((s) =>
        String(obj(s).title ?? "").toLowerCase().includes(String(req.query.search ?? "").toLowerCase()),
      ),
    },
  }));
  agent.route("POST", "/api/tool-servers/import/scan", () => ({ json: { notes: [], candidates: [] } }));
  agent.route("POST", "/api/tool-servers/import", () => ({ json: { added: [], refused: {} } }));
  agent.route("POST", "/api/tool-servers", (req, a) => {
    const body = obj(req.json);
    const custom = obj(body.custom);
    const registry = obj(body.registry);
    const server = {
      identifier: String(custom.displayName ?? registry.name ?? "server").toLowerCase().replace(/[^a-z0-9]+/g, "-"),
      displayName: custom.displayName ?? registry.name ?? "",
      origin: body.custom ? "custom" : "registry",
    };
    a.update({ toolServers: [...list(a.state.toolServers), server] });
    return { json: { toolServer: server } };
  });
  agent.route("PUT", "/api/tool-servers/:id", (req, a) => {
    let found: unknown = null;
    a.update({
      toolServers: list(a.state.toolServers).map((s) => {
        if (obj(s).identifier !== req.params.id) return s;
        const changed = { ...obj(s), ...obj(req.json) };
        found = changed;
        return changed;
      }),
    });
    return found ? { json: { toolServer: found } } : { status: 404, json: { error: "no such tool server" } };
  });
  agent.route("DELETE", "/api/tool-servers/:id", (req, a) => {
    a.update({ toolServers: list(a.state.toolServers).filter((s) => obj(s).identifier !== req.params.id) });
    return { status: 204 };
  });
  agent.route("POST", "/api/tool-servers/:id/install", () => ({ json: { ok: true } }));
  agent.route("POST", "/api/tool-servers/:id/stop", (req, a) => ({
    json: { toolServer: list(a.state.toolServers).find((s) => obj(s).identifier === req.params.id) ?? null },
  }));
  agent.channel("toolServers", (s) => ({ toolServers: list(s.toolServers), fleetToolServers: list(s.fleetToolServers) }));

  agent.route("POST", "/api/problems", (req, a) => {
    a.state.problems = [...list(a.state.problems), req.json ?? null];
    return { json: { sent: true } };
  });
  agent.route("POST", "/api/feedback", (req, a) => {
    if (a.state.feedbackMissing === true) return { status: 404, text: "404 page not found" };
    a.state.feedback = [...list(a.state.feedback), req.json ?? null];
    return { json: { sent: true } };
  });
  agent.route("POST", "/api/analytics", (req, a) => {
    a.state.analytics = [...list(a.state.analytics), req.json ?? null];
    return { status: 204 };
  });
}
