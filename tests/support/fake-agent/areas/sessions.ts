// Agent and terminal sessions, their event streams, tunnels and published ports.
import type { FakeAgent, Json, State } from "../server";
import { list, obj, sseReply, type ScriptedEvent } from "../sse";

export function defaults(): State {
  return {
    sessionsOverview: {
      policy: { enabled: true, agents: ["claude"], terminalAllowed: true, approvals: "commands" },
      devices: [{ node: "local", thisDevice: true, online: true, supported: true, enabled: true, agents: ["claude"], sessions: [] }],
    },
    // "<node>/<id>" → relayed events {sequence, kind, data (base64)} of that session's stream.
    sessionEvents: {},
    tunnels: { forwards: [], offered: [], published: [], fleet: [] },
    sessionRequests: [],
  };
}

let sessionCounter = 0;

function logRequest(a: FakeAgent, path: string, body: Json | undefined) {
  a.state.sessionRequests = [...list(a.state.sessionRequests), { path, body: body ?? null }];
}

export function register(agent: FakeAgent): void {
  agent.route("GET", "/api/sessions", (_req, a) => ({ json: a.state.sessionsOverview }));
  agent.route("POST", "/api/sessions", (req, a) => {
    const body = obj(req.json);
    const identifier = `s${++sessionCounter}`;
    const overview = obj(a.state.sessionsOverview);
    const devices = list(overview.devices).map((d) =>
      obj(d).node === body.node
        ? { ...obj(d), sessions: [...list(obj(d).sessions), { identifier, kind: body.kind ?? "terminal", agent: body.agent ?? "", workspace: body.workspace ?? "", state: "running" }] }
        : d,
    );
    a.update({ sessionsOverview: { ...overview, devices } });
    return { json: { node: body.node ?? "", identifier } };
  });
  agent.route("PUT", "/api/sessions/policy", (req, a) => {
    a.update({ sessionsOverview: { ...obj(a.state.sessionsOverview), policy: obj(req.json) } });
    return { json: obj(req.json) };
  });
  agent.route("POST", "/api/sessions/terminate-all", () => ({ json: { terminated: 0 } }));
  agent.route("GET", "/api/sessions/:node/resumable", () => ({ json: { sessions: [] } }));
  agent.route("GET", "/api/sessions/:node/folders", (req) => ({
    json: { path: req.query.path ?? "/home/ada", parent: "/home", home: "/home/ada", entries: [], canCreate: true, roots: ["/home/ada"] },
  }));
  agent.route("POST", "/api/sessions/:node/folders", (req) => ({ json: { path: obj(req.json).path ?? "", entries: [] } }));
  agent.route("GET", "/api/sessions/:node/repositories", () => ({ json: { account: "ada", repositories: [] } }));
  agent.route("GET", "/api/sessions/:node/:id/events", (req, a) => {
    const events = list(obj(a.state.sessionEvents)[`${req.params.node}/${req.params.id}`]);
    const from = Number(req.query.from ?? "0");
    const due = events.filter((e) => Number(obj(e).sequence ?? 0) > from).map((e) => ["", e] as ScriptedEvent);
    const reply = sseReply([...due, ["end", { reason: "the session ended" }]]);
    // Data events carry no event name on the wire.
    reply.text = reply.text?.replaceAll("event: \n", "");
    return reply;
  });
  agent.route("GET", "/api/sessions/:node/:id/blobs/:blob", (req) => ({ text: `blob ${req.params.blob}` }));
  agent.route("GET", "/api/sessions/:node/:id/file", (req) => ({ text: `file ${req.query.path ?? ""}` }));
  agent.route("GET", "/api/sessions/:node/:id/github", () => ({ json: { repository: "acme/widget", branch: "main" } }));
  agent.route("POST", "/api/sessions/:node/:id/github/publish", () => ({ json: { repository: "acme/widget", pushed: true } }));
  agent.route("POST", "/api/sessions/:node/:id/prompt", (req, a) => {
    logRequest(a, req.path, req.json);
    return { json: { delivery: "sent" } };
  });
  agent.route("POST", "/api/sessions/:node/:id/forget", (req, a) => {
    logRequest(a, req.path, req.json);
    const overview = obj(a.state.sessionsOverview);
    const devices = list(overview.devices).map((d) => ({
      ...obj(d),
      sessions: list(obj(d).sessions).filter((s) => obj(s).identifier !== req.params.id),
    }));
    a.state.sessionsOverview = { ...overview, devices };
    return { json: { ok: true } };
  });
  agent.route("POST", "/api/sessions/:node/:id/:action", (req, a) => {
    logRequest(a, req.path, req.json);
    return { json: { ok: true } };
  });
  agent.route("DELETE", "/api/sessions/:node/:id/queue/:queued", (req, a) => {
    logRequest(a, req.path, null);
    return { status: 204 };
  });
  agent.route("DELETE", "/api/sessions/:node/:id", (req, a) => {
    logRequest(a, req.path, null);
    return { status: 204 };
  });
  agent.route("GET", "/api/tunnels", (_req, a) => ({ json: a.state.tunnels }));
  agent.route("POST", "/api/tunnels", (req) => ({ json: { ...obj(req.json), localPort: 40001, url: "http://127.0.0.1:40001" } }));
  agent.route("POST", "/api/tunnels/close", () => ({ json: { ok: true } }));
  agent.route("POST", "/api/ports", () => ({ json: { ok: true } }));
  agent.route("DELETE", "/api/ports/:port", () => ({ status: 204 }));
  agent.channel("sessions", (s) => s.sessionsOverview ?? null);
  agent.channel("tunnels", (s) => s.tunnels ?? null);
}
