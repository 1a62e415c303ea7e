// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readAgentStatus } from "@/agent/api/fleet";
import { readSessionPolicy } from "@/agent/api/sessions";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { SetupGuideScreen } from "./setup-guide-screen";
import { addWorkspaceRoot, removeWorkspaceRoot } from "./policy";

type Json = Record<string, unknown>;

function fixture() {
  const state = {
    sessions: {
      policy: { enabled: false, agents: [] as string[], workspaceRoots: [] as string[], approvals: "commands" },
      devices: [{ node: "studio", thisDevice: true, online: true, supported: true, enabled: false, remoteAvailable: true }] as Json[],
    },
    integrations: [
      { identifier: "coder", displayName: "Coder", installed: false, install: { available: true, steps: [{ display: "npm install -g coder" }] } },
      { identifier: "pilot", displayName: "Pilot", installed: true, agentSessions: false, adapterPlan: { available: true, steps: [{ display: "npm install -g pilot-acp" }] } },
      { identifier: "oneshot", displayName: "One shot", installed: true, oneTurn: true },
    ] as Json[],
    providers: [
      { name: "vllm", displayName: "vLLM", installed: false, standing: "supported" },
      { name: "ollama", displayName: "Ollama", installed: true, reachable: true, shared: false, models: ["qwen3:8b"] },
      { name: "lmstudio", displayName: "LM Studio", installed: true, reachable: false, lifecycle: { canStart: true } },
      { name: "llamafile", displayName: "llamafile", installed: false, standing: "pushed", installPlan: { available: true, steps: [{ display: "curl -LO llamafile" }] } },
      { name: "comfy", displayName: "ComfyUI", class: "studio", installed: true },
      { name: "mine", displayName: "My server", custom: true, installed: true },
    ] as Json[],
    tunnels: { published: [{ port: 3000, label: "" }, { port: 5173, label: "vite" }] },
  };
  const agent = mockAgent({
    "GET /api/sessions": () => state.sessions,
    "PUT /api/sessions/policy": (body: unknown) => {
      state.sessions = { ...state.sessions, policy: body as typeof state.sessions.policy };
      return body;
    },
    "GET /api/integrations": () => ({ integrations: state.integrations }),
    "GET /api/providers": () => ({ providers: state.providers }),
    "GET /api/tunnels": () => state.tunnels,
  });
  return { state, agent };
}

beforeEach(() => {
  resetAppStore();
  useAppStore.setState({ status: readAgentStatus({ enrolled: true, hostname: "studio.local", role: "both" }) });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function show() {
  await act(async () => void render(<SetupGuideScreen />));
}
const step = (title: string) => screen.getByRole("region", { name: title });
const stepTitles = () => screen.getAllByRole("region").map((r) => [r.querySelector("[role=img]")?.textContent, r.getAttribute("aria-label")]);
const requests = (agent: ReturnType<typeof mockAgent>, key: string) => agent.calls.filter((c) => `${c.method} ${c.path}` === key).map((c) => c.body);

describe("SetupGuideScreen", () => {
  it.each([
    ["a host", { hostname: "studio.local", role: "both" }, "Get studio ready to work on from anywhere", ["1", "2", "3", "4", "5", "6"]],
    ["an unknown status", null, "Get this computer ready to work on from anywhere", ["1", "2", "3", "4", "5", "6"]],
    ["a client", { hostname: "kiosk", role: "client" }, "Reach your computers from here", ["1", "2"]],
  ])("lays out the guide for %s", async (_name, status, heading, numbers) => {
    fixture();
    useAppStore.setState({ status: status && readAgentStatus({ enrolled: true, ...status }) });
    await show();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(heading);
    expect(stepTitles().map(([n]) => n)).toEqual(numbers);
  });

  it("loads what the steps show once, and follows the agents channel", async () => {
    const { agent } = fixture();
    await show();
    expect(agent.paths().sort()).toEqual(
      ["GET /api/sessions", "GET /api/integrations", "GET /api/providers", "GET /api/tunnels", "GET /api/events?channels=agents"].sort(),
    );
  });

  it("keeps the footer's and the last step's texts as written", async () => {
    fixture();
    await show();
    expect(screen.getByText("All of this lives in Settings afterwards — Devices › Sharing, Agents and Models.")).toBeTruthy();
    expect(step("Start your first session").textContent).toContain(
      "A GitHub repository needs this computer signed in to GitHub: run gh auth login in a terminal here, then choose Check again.",
    );
  });

  it("leaves for Sessions, Agents or Models", async () => {
    fixture();
    for (const [button, screenKey] of [
      ["Go to Sessions", "sessions"],
      ["More about agents — keys, editors, tool servers", "agents"],
      ["Get a model in Models › This device", "models"],
    ]) {
      useAppStore.setState({ setupGuideActive: true });
      await show();
      fireEvent.click(screen.getByRole("button", { name: button }));
      expect(useAppStore.getState()).toMatchObject({ setupGuideActive: false, screen: screenKey });
      cleanup();
    }
  });
});

describe("workspace folders", () => {
  const policy = readSessionPolicy({ enabled: false, workspaceRoots: [] });
  it.each([
    ["the first folder switches sessions on", policy, "  ~/code  ", { enabled: true, workspaceRoots: ["~/code"] }],
    ["a later folder keeps the switch", { ...policy, workspaceRoots: ["~/a"] }, "~/b", { enabled: false, workspaceRoots: ["~/a", "~/b"] }],
    ["a known folder changes nothing", { ...policy, workspaceRoots: ["~/code"] }, "~/code ", null],
    ["blanks change nothing", policy, "   ", null],
  ])("%s", (_name, before, text, after) => {
    const result = addWorkspaceRoot(before, text);
    if (after === null) expect(result).toBe(before);
    else expect(result).toMatchObject(after);
  });

  it("removing the last folder leaves the switch as it is", () => {
    const on = { ...policy, enabled: true, workspaceRoots: ["~/code"] };
    expect(removeWorkspaceRoot(on, "~/code")).toMatchObject({ enabled: true, workspaceRoots: [] });
    expect(removeWorkspaceRoot(on, "~/other")).toBe(on);
  });
});

describe("step 1, sessions", () => {
  it("adds a folder once, saving the whole policy, then clears the field", async () => {
    const { agent } = fixture();
    await show();
    const card = step("Let your other devices start work here");
    const folder = within(card).getByLabelText("Folder") as HTMLInputElement;
    const add = async () => {
      fireEvent.change(folder, { target: { value: "  ~/code  " } });
      await act(async () => fireEvent.click(within(card).getByRole("button", { name: "Add" })));
    };
    await add();
    expect(folder.value).toBe("");
    await add();
    expect(requests(agent, "PUT /api/sessions/policy")).toEqual([
      { enabled: true, agents: [], terminalAllowed: false, workspaceRoots: ["~/code"], allowedDevices: [], autoApproveFromRemote: false, approvals: "commands" },
    ]);
    expect(within(card).getByTitle("~/code")).toBeTruthy();
    expect(within(card).getByRole("img").getAttribute("aria-label")).toBe("ready");
    expect(agent.paths().filter((p) => p === "GET /api/sessions")).toHaveLength(2);
  });

  it("shows why other devices cannot reach sessions, and a failed save", async () => {
    const { state, agent } = fixture();
    state.sessions.policy.enabled = true;
    state.sessions.devices[0] = { ...state.sessions.devices[0], remoteAvailable: false, unavailableReason: "the relay is unreachable" };
    agent.route("PUT /api/sessions/policy", json({ error: "policy is locked by your organisation" }, 423));
    await show();
    const card = step("Let your other devices start work here");
    expect(within(card).getByText("Your other devices can’t reach sessions here yet: the relay is unreachable.")).toBeTruthy();
    expect(within(card).getByRole("img").getAttribute("aria-label")).toBe("not set up yet");
    await act(async () => fireEvent.click(within(card).getByRole("switch", { name: "Allow sessions from my other devices" })));
    expect(requests(agent, "PUT /api/sessions/policy")).toMatchObject([{ enabled: false }]);
    expect(within(card).getByRole("alert").textContent).toBe("policy is locked by your organisation");
  });

  it("saves a change of another step made before the first answer on top of it, after it", async () => {
    const { state, agent } = fixture();
    const held: (() => void)[] = [];
    agent.route(
      "PUT /api/sessions/policy",
      (body: unknown) =>
        new Promise((done) =>
          held.push(() => {
            state.sessions = { ...state.sessions, policy: body as typeof state.sessions.policy };
            done(body);
          }),
        ),
    );
    await show();
    await act(async () =>
      fireEvent.click(within(step("Let your other devices start work here")).getByRole("switch", { name: "Allow sessions from my other devices" })),
    );
    await act(async () => fireEvent.click(within(step("Start a coding agent from anywhere")).getByRole("switch", { name: "Allowed" })));
    expect(requests(agent, "PUT /api/sessions/policy")).toMatchObject([{ enabled: true, agents: [] }]);
    await act(async () => held.shift()!());
    await waitFor(() => expect(held).toHaveLength(1));
    await act(async () => held.shift()!());
    expect(requests(agent, "PUT /api/sessions/policy")).toMatchObject([{ enabled: true, agents: [] }, { enabled: true, agents: ["pilot"] }]);
    expect(state.sessions.policy).toMatchObject({ enabled: true, agents: ["pilot"] });
  });

  it("reads the settings before it shows anything", async () => {
    const { agent } = fixture();
    agent.route("GET /api/sessions", () => new Promise(() => {}));
    await show();
    expect(step("Let your other devices start work here").textContent).toContain("Reading this computer's session settings…");
  });
});

describe("step 2, coding agents", () => {
  it.each([
    ["loading", "Looking for coding agents…"],
    ["ready", "No coding agents Quillmar knows how to set up here."],
    ["missing", "This Quillmar cannot list coding agents — update it, or see Settings."],
    ["failed", "This Quillmar cannot list coding agents — update it, or see Settings."],
  ] as const)("an empty list that is %s", async (availability, text) => {
    const { agent } = fixture();
    agent.route("GET /api/integrations", () => new Promise(() => {}));
    await show();
    act(() => useAppStore.setState({ integrations: [], integrationsAvailability: availability }));
    expect(step("Start a coding agent from anywhere").textContent).toContain(text);
  });

  it("lists agents that hold sessions, with their state and actions", async () => {
    fixture();
    await show();
    const rows = within(step("Start a coding agent from anywhere")).getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual(["Codernot installedInstall", "Pilotinstalled · runs in a terminalEnable conversationsAllowed"]);
    fireEvent.click(within(rows[1]!).getByRole("button", { name: "Enable conversations" }));
    const dialog = screen.getByRole("dialog", { name: "Let Pilot run as a conversation" });
    expect(dialog.textContent).toContain("Quillmar will install its adapter, pinned to the version it was tested with, as you, with no administrator rights:");
    expect(within(dialog).getByLabelText("Commands").textContent).toBe("npm install -g pilot-acp");
  });

  it("installs only on Run install and allows the agent once it is installed", async () => {
    const { state, agent } = fixture();
    await show();
    fireEvent.click(within(step("Start a coding agent from anywhere")).getByRole("button", { name: "Install" }));
    const dialog = screen.getByRole("dialog", { name: "Install Coder" });
    expect(within(dialog).getByLabelText("Commands").textContent).toBe("npm install -g coder");
    expect(agent.paths()).not.toContain("POST /api/integrations/coder/install");

    agent.route("POST /api/integrations/coder/install", () => {
      state.integrations[0] = { ...state.integrations[0], installJob: { phase: "running", step: 1, stepCount: 1 } };
      return {};
    });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Run install" })));
    expect(requests(agent, "POST /api/integrations/coder/install")).toEqual([{ part: "agent" }]);
    expect(within(dialog).getByRole("status").textContent).toBe("Installing — step 1 of 1…");
    expect(requests(agent, "PUT /api/sessions/policy")).toEqual([]);

    // The agent reports the install through the live feed.
    const { readIntegration } = await import("@/agent/api/catalog");
    await act(async () =>
      useAppStore.getState().applyIntegrations(
        [{ ...state.integrations[0], installed: true, installJob: { phase: "succeeded" } }, state.integrations[1]].map(readIntegration),
      ),
    );
    await waitFor(() => expect(requests(agent, "PUT /api/sessions/policy")).toMatchObject([{ agents: ["coder"] }]));
    expect(within(dialog).getByRole("button", { name: "Done" })).toBeTruthy();
  });

  it("does not allow an agent whose install failed, even after an earlier failure", async () => {
    const { state, agent } = fixture();
    state.integrations[0] = { ...state.integrations[0], installJob: { phase: "failed", failureReason: "npm: not found" } };
    const { readIntegration } = await import("@/agent/api/catalog");
    agent.route("POST /api/integrations/coder/install", {});
    await show();
    fireEvent.click(within(step("Start a coding agent from anywhere")).getByRole("button", { name: "Install" }));
    expect(screen.getByRole("status").textContent).toBe("npm: not found");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Run install" })));
    const after = (job: Json, installed: boolean) =>
      act(async () => useAppStore.getState().applyIntegrations([{ ...state.integrations[0], installed, installJob: job }].map(readIntegration)));
    await after({ phase: "failed", failureReason: "disk full" }, false);
    await after({ phase: "succeeded" }, true);
    expect(requests(agent, "PUT /api/sessions/policy")).toEqual([]);
  });

  it("shows a refused install in the dialog and keeps the agent unallowed", async () => {
    const { agent } = fixture();
    agent.route("POST /api/integrations/coder/install", json({ error: "another install is running" }, 409));
    await show();
    fireEvent.click(within(step("Start a coding agent from anywhere")).getByRole("button", { name: "Install" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Run install" })));
    expect(screen.getByRole("dialog").textContent).toContain("another install is running");
    expect(agent.paths()).not.toContain("PUT /api/sessions/policy");
  });
});

describe("step 3, localhost", () => {
  it("keeps only digits, publishes the port and reloads the tunnels", async () => {
    const { agent } = fixture();
    agent.route("POST /api/ports", {});
    await show();
    const card = step("Open this computer's localhost from anywhere");
    expect(card.textContent).toContain("Ready once step 1 is.");
    expect(card.textContent).toContain("Published: port :3000, vite :5173");
    const port = within(card).getByLabelText("Port") as HTMLInputElement;
    fireEvent.change(port, { target: { value: "30a0" } });
    expect(port.value).toBe("300");
    fireEvent.change(within(card).getByLabelText("What it is"), { target: { value: "  docs " } });
    await act(async () => fireEvent.click(within(card).getByRole("button", { name: "Publish a port" })));
    expect(requests(agent, "POST /api/ports")).toEqual([{ port: 300, label: "docs" }]);
    expect(port.value).toBe("");
    expect(agent.paths().filter((p) => p === "GET /api/tunnels")).toHaveLength(2);
  });
});

describe("step 4, runtimes", () => {
  it("lists local runtimes installed first, pushed first, then by name", async () => {
    fixture();
    await show();
    const rows = within(step("Use this computer's models from anywhere")).getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual([
      "LM Studioinstalled · not runningStartShared",
      "Ollama1 modelShared",
      "llamafilerecommended · not installedInstall",
      "vLLMnot installed",
    ]);
  });

  it("shares and starts through the agent, then reloads", async () => {
    const { agent } = fixture();
    agent.route("PUT /api/providers/ollama", { name: "ollama" });
    agent.route("POST /api/providers/lmstudio/start", { output: "" });
    await show();
    const card = step("Use this computer's models from anywhere");
    const [lmstudio, ollama] = within(card).getAllByRole("listitem");
    await act(async () => fireEvent.click(within(ollama!).getByRole("switch", { name: "Shared" })));
    await act(async () => fireEvent.click(within(lmstudio!).getByRole("button", { name: "Start" })));
    expect(agent.calls.filter((c) => c.method !== "GET").map((c) => [c.method, c.path, c.body])).toEqual([
      ["PUT", "/api/providers/ollama", { shared: true }],
      ["POST", "/api/providers/lmstudio/start", {}],
    ]);
    expect(agent.paths().filter((p) => p === "GET /api/providers")).toHaveLength(3);
  });

  it("reloads every 1.5 s while an install runs, and stops after", async () => {
    vi.useFakeTimers();
    const { state, agent } = fixture();
    agent.route("POST /api/providers/llamafile/install", () => {
      state.providers[3] = { ...state.providers[3], install: { phase: "running", step: 1, stepCount: 2 } };
      return {};
    });
    await show();
    fireEvent.click(within(step("Use this computer's models from anywhere")).getByRole("button", { name: "Install" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Run install" })));
    expect(requests(agent, "POST /api/providers/llamafile/install")).toEqual([{}]);
    const loads = () => agent.paths().filter((p) => p === "GET /api/providers").length;
    const before = loads();
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(loads()).toBe(before + 1);
    state.providers[3] = { ...state.providers[3], installed: true, install: { phase: "succeeded" } };
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    await act(() => vi.advanceTimersByTimeAsync(6_000));
    expect(loads()).toBe(before + 2);
  });

  it("keeps the dialog's plan when the installed runtime's record drops it, so the success shows", async () => {
    const { state, agent } = fixture();
    agent.route("POST /api/providers/llamafile/install", () => {
      const rest = { ...state.providers[3]! };
      delete rest.installPlan;
      state.providers[3] = { ...rest, installed: true, reachable: true, install: { phase: "succeeded" } };
      return {};
    });
    await show();
    fireEvent.click(within(step("Use this computer's models from anywhere")).getByRole("button", { name: "Install" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Run install" })));
    const dialog = screen.getByRole("dialog", { name: "Install llamafile" });
    expect(within(dialog).getByRole("status").textContent).toBe("Installed.");
    expect(within(dialog).getByLabelText("Commands").textContent).toBe("curl -LO llamafile");
    fireEvent.click(within(dialog).getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("step 6, the first session", () => {
  it.each([
    ["a host whose sessions are off", "both", [{ node: "studio", thisDevice: true, online: true, supported: true, enabled: false }], false],
    ["a host whose sessions are on", "both", [{ node: "studio", thisDevice: true, online: true, supported: true, enabled: true }], true],
    ["a client with one ready computer", "client", [{ node: "box", online: true, supported: true, enabled: true }], true],
    ["a client whose computers are offline", "client", [{ node: "box", online: false, supported: true, enabled: true }], false],
  ])("%s", async (_name, role, devices, enabled) => {
    const { state } = fixture();
    state.sessions.devices = devices;
    useAppStore.setState({ status: readAgentStatus({ enrolled: true, hostname: "studio", role }) });
    await show();
    const start = screen.getByRole("button", { name: "Start your first session" }) as HTMLButtonElement;
    expect(start.disabled).toBe(!enabled);
    const hint = role === "client" ? "Ready once one of your computers allows sessions and is online." : "Ready once step 1 is — let your other devices start work here.";
    expect(screen.queryByText(hint) === null).toBe(enabled);
    if (!enabled) return;
    fireEvent.click(start);
    expect(useAppStore.getState()).toMatchObject({
      setupGuideActive: false,
      screen: "sessions",
      composingSession: true,
      newSessionKind: "agent",
      newSessionNode: role === "client" ? null : "studio",
    });
  });
});
