// Sign-in, enrolment, device reset, privacy switches and relay usage.
import type { FakeAgent, Json, State } from "../server";
import { list, obj } from "../sse";

export function defaults(): State {
  return {
    login: { phase: "" },
    // Phases that successive GET /api/login answers walk through once a sign-in has begun.
    loginPhases: ["waiting", "ready"],
    loginStart: {
      phase: "waiting",
      authorizeUrl: "https://id.example.com/device?code=WXYZ-1234",
      userCode: "WXYZ-1234",
      verificationUri: "https://id.example.com/device",
      verificationUriComplete: "https://id.example.com/device?code=WXYZ-1234",
    },
    // The account a browser sign-in attaches; a device enrolled with a key gets none.
    loginAccount: "ada@example.com",
    enrollments: [],
    resets: [],
    privacy: { shareUsageStatistics: true, sendProblemReports: true },
    relayUsage: { state: "", peers: 2, peersOnRelayNow: 0, bytes: 1024, allowanceBytes: 0 },
  };
}

export function register(agent: FakeAgent): void {
  agent.route("POST", "/api/login", (_req, a) => {
    a.state.login = obj(a.state.loginStart);
    a.state.loginStep = 0;
    return { json: a.state.login };
  });
  agent.route("GET", "/api/login", (_req, a) => {
    const phases = list(a.state.loginPhases);
    const step = typeof a.state.loginStep === "number" ? a.state.loginStep : 0;
    if (step < phases.length && obj(a.state.login).phase !== "") {
      a.state.login = { ...obj(a.state.login), phase: phases[step] ?? "" };
      a.state.loginStep = step + 1;
    }
    return { json: a.state.login };
  });
  agent.route("POST", "/api/enroll", (req, a) => {
    const body = obj(req.json);
    a.state.enrollments = [...list(a.state.enrollments), { ...body, authenticationKey: body.authenticationKey ? "(given)" : null }];
    const status = { ...obj(a.state.status), enrolled: true } as { [key: string]: Json };
    if (typeof body.hostname === "string" && body.hostname !== "") status.hostname = body.hostname;
    if (typeof body.role === "string" && body.role !== "") status.role = body.role;
    if (body.authenticationKey === undefined && obj(a.state.login).phase === "ready") status.accountName = a.state.loginAccount ?? "";
    a.update({ status });
    return { json: status };
  });
  agent.route("POST", "/api/reset", (req, a) => {
    a.state.resets = [...list(a.state.resets), obj(req.json).scope ?? null];
    a.update({ status: { ...obj(a.state.status), enrolled: false }, conversations: [], nodes: [], capabilities: [] });
    return { json: { ok: true } };
  });
  agent.route("GET", "/api/privacy", (_req, a) => ({ json: a.state.privacy }));
  agent.route("PUT", "/api/privacy", (req, a) => {
    a.state.privacy = { ...obj(a.state.privacy), ...obj(req.json) };
    return { json: a.state.privacy };
  });
  agent.route("GET", "/api/relay-usage", (_req, a) => ({ json: a.state.relayUsage }));
}
