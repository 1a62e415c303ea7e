// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { readModelDirectory } from "@/agent/api/catalog";
import { readSessionsOverview, type SessionDevice } from "@/agent/api/sessions";
import { TooltipProvider } from "@/kit";
import { resetAppStore, useAppStore } from "@/store";
import { draftOf } from "../composer/drafts";
import { deriveForm, explanation, type FormChoices } from "./derive";

// Radix's select asks the element for pointer capture and scrolling, which the test document lacks.
Object.assign(Element.prototype, { hasPointerCapture: () => false, releasePointerCapture: () => {}, scrollIntoView: () => {} });
import { NewSessionForm } from "./new-session-form";

const device = (node: string, extra: Record<string, unknown> = {}) => ({
  node,
  online: true,
  supported: true,
  enabled: true,
  canResume: true,
  agents: ["claude-code", "aider", "shell"],
  agentSessionAgents: ["claude-code"],
  workspaceRoots: [{ name: "projects", path: `/home/ada/projects` }],
  projects: [{ name: "atlas", path: "/home/ada/projects/atlas" }],
  ...extra,
});

const overview = readSessionsOverview({
  policy: { enabled: true, agents: ["claude-code"], terminalAllowed: false },
  devices: [
    device("studio", { thisDevice: true, agents: ["claude-code", "aider"], canClone: true, canUseGitHub: true, startsModels: true }),
    device("laptop", { agents: ["codex", "shell"], agentSessionAgents: ["codex"], projects: [], workspaceRoots: [] }),
  ],
});
const hosts = overview.devices;

const choices = (extra: Partial<FormChoices> = {}): FormChoices => ({
  kind: "agent",
  node: null,
  agent: null,
  folder: null,
  cloneMode: false,
  model: "default",
  address: "",
  approvals: "device",
  home: "/home/ada",
  starting: false,
  ...extra,
});

describe("what the form offers", () => {
  it.each([
    ["agent mode: this device, its first agent and project", choices(), { target: "local", agent: "claude-code", folder: "/home/ada/projects/atlas", conversational: true, canStart: true }],
    ["terminal mode: the first device with a shell, in its home folder", choices({ kind: "terminal" }), { target: "laptop", agent: "shell", folder: "/home/ada", conversational: false, canStart: true }],
    ["an agent without its adapter runs in a terminal", choices({ agent: "aider" }), { target: "local", agent: "aider", folder: "/home/ada/projects/atlas", conversational: false, canStart: true }],
    ["an agent the device does not offer falls back to its first", choices({ agent: "codex" }), { target: "local", agent: "claude-code", folder: "/home/ada/projects/atlas", conversational: true, canStart: true }],
    ["cloning without an address cannot start", choices({ cloneMode: true }), { target: "local", agent: "claude-code", folder: "/home/ada/projects/atlas", conversational: true, canStart: false }],
    ["a chosen folder wins in agent mode", choices({ folder: "/srv/x" }), { target: "local", agent: "claude-code", folder: "/srv/x", conversational: true, canStart: true }],
    ["while starting nothing starts again", choices({ starting: true }), { target: "local", agent: "claude-code", folder: "/home/ada/projects/atlas", conversational: true, canStart: false }],
    // It says the terminal opens in its home folder, and so it does.
    ["a terminal before the home folder is known opens there", choices({ kind: "terminal", home: "" }), { target: "laptop", agent: "shell", folder: "", conversational: false, canStart: true }],
  ])("%s", (_, picked, expected) => {
    const form = deriveForm(hosts, picked, []);
    expect({ target: form.targetNode, agent: form.agent, folder: form.folder, conversational: form.conversational, canStart: form.canStart }).toEqual(expected);
  });

  it.each([
    ["a mode the device allows", choices({ approvals: "commands" }), "commands"],
    ["a mode it does not allow", choices({ approvals: "nothing" }), "device"],
    ["any mode for an agent that runs in a terminal", choices({ approvals: "commands", agent: "aider" }), "device"],
    ["any mode for a terminal", choices({ approvals: "commands", kind: "terminal" }), "device"],
  ])("sends as approvals %s", (_, picked, approvals) => {
    expect(deriveForm(hosts, picked, []).approvals).toBe(approvals);
  });

  it.each([
    [[] as SessionDevice[], choices(), "None of your devices accepts sessions yet — turn them on in Settings › Devices › Sharing on the device that should run agents."],
    [[hosts[0]!], choices({ kind: "terminal" }), "A plain terminal is off on this device. A shell can run anything you can — allow it only if you mean to."],
    [
      [{ ...hosts[1]!, agents: ["codex"] }],
      choices({ kind: "terminal" }),
      "A plain terminal is off on laptop. Turn it on there — Settings › Devices › Sharing › A plain terminal, or `quillmar sessions enable -terminal` — then open one from here.",
    ],
    [[{ ...hosts[1]!, agents: ["shell"] }], choices(), "No agent is allowed on laptop — add one in Settings › Devices › Sharing there, or open a terminal."],
    [hosts, choices(), "Tell Claude Code what to do. It starts on this device in atlas when you send, and keeps running when you close this window."],
    [hosts, choices({ cloneMode: true, address: "git@github.com:team/app.git" }), "Tell Claude Code what to do. It starts on this device in app when you send, and keeps running when you close this window."],
    [hosts, choices({ kind: "terminal", node: "laptop" }), "A terminal on laptop, in /home/ada."],
    [hosts, choices({ kind: "terminal", node: "laptop", home: "" }), "A terminal on laptop, in its home folder."],
    [hosts, choices({ agent: "aider" }), "aider runs in its own terminal there — its conversation adapter is not installed on this device."],
  ])("explains %#", (devices, picked, text) => {
    expect(explanation(deriveForm(devices, picked, []), picked.address)).toBe(text);
  });
});

describe("the new-session form", () => {
  let closed = 0;

  beforeEach(() => {
    resetAppStore();
    closed = 0;
    useAppStore.setState({
      sessions: overview,
      modelDirectory: readModelDirectory({
        models: [
          { name: "qwen3-coder", node: "studio", runtime: "llamacpp", modality: "chat", state: "installed", worksWith: ["claude-code"], thisDevice: true, online: true },
        ],
      }),
    });
  });

  afterEach(cleanup);

  const show = (initialKind: "agent" | "terminal" = "agent", initialNode: string | null = null) =>
    render(
      <TooltipProvider>
        <NewSessionForm hosts={hosts} initialKind={initialKind} initialNode={initialNode} onClose={() => closed++} />
      </TooltipProvider>,
    );

  const homes = {
    "GET /api/sessions/local/folders": { path: "/home/ada", entries: [] },
    "GET /api/sessions/laptop/folders": { path: "/Users/ada", entries: [] },
  };

  it("creates the agent session, sends the first message, then opens it", async () => {
    const agent = mockAgent({
      ...homes,
      "POST /api/sessions": { node: "local", identifier: "s7" },
      "POST /api/sessions/local/s7/prompt": { delivery: "sent" },
      "GET /api/sessions": overview,
    });
    show();
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "  add a dark mode  " } });
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Enter" });
    await waitFor(() => expect(useAppStore.getState().screen).toBe("session"));
    expect(agent.bodyOf("POST /api/sessions")).toEqual({
      node: "local",
      kind: "agent",
      agent: "claude-code",
      workspace: "/home/ada/projects/atlas",
      columns: 120,
      rows: 36,
    });
    expect(agent.bodyOf("POST /api/sessions/local/s7/prompt")).toEqual({ text: "add a dark mode" });
    expect(agent.paths().filter((p) => p !== "GET /api/sessions/local/folders")).toEqual([
      "POST /api/sessions",
      "POST /api/sessions/local/s7/prompt",
      "GET /api/sessions",
    ]);
    expect(useAppStore.getState().openSession).toEqual({ node: "local", identifier: "s7" });
    expect(closed).toBe(1);
  });

  it("keeps the session when its first message fails: it opens with the message and the failure in its composer, and no second one starts", async () => {
    const agent = mockAgent({
      ...homes,
      "POST /api/sessions": { node: "local", identifier: "s7" },
      "POST /api/sessions/local/s7/prompt": json({ error: "the agent is still starting" }, 503),
      "GET /api/sessions": overview,
    });
    show();
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "add a dark mode" } });
    const send = screen.getByRole("button", { name: "Send" });
    fireEvent.click(send);
    fireEvent.click(send);
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Enter" });
    await waitFor(() => expect(useAppStore.getState().openSession).toEqual({ node: "local", identifier: "s7" }));
    expect(agent.paths().filter((p) => p === "POST /api/sessions")).toHaveLength(1);
    expect(draftOf("local", "s7")).toEqual({ text: "add a dark mode", error: "the agent is still starting" });
    expect(closed).toBe(1);
  });

  it("sends an approval mode only while the device allows it, and never for a terminal", async () => {
    const twoDevices = [hosts[0]!, { ...hosts[1]!, approvalsAllowed: ["everything" as const] }];
    const agent = mockAgent({ ...homes, "POST /api/sessions": { node: "local", identifier: "t3" }, "GET /api/sessions": overview });
    render(
      <TooltipProvider>
        <NewSessionForm hosts={twoDevices} initialKind="agent" initialNode={null} onClose={() => undefined} />
      </TooltipProvider>,
    );
    const choose = async (name: string, option: string | RegExp) => {
      fireEvent.click(screen.getByRole("combobox", { name }));
      fireEvent.click(await screen.findByRole("option", { name: option }));
    };
    await choose("Approvals", "Ask before commands");
    await choose("Device", "laptop");
    await choose("Device", /this device/);
    // The choice did not survive the device that does not allow it.
    expect(screen.getByRole("combobox", { name: "Approvals" }).textContent).toBe("Asks as set on this device");
    await choose("Approvals", "Ask before commands");
    await choose("Agent", "aider");
    fireEvent.click(screen.getByRole("button", { name: "Open the terminal" }));
    await waitFor(() => expect(agent.bodyOf("POST /api/sessions")).toBeDefined());
    expect(agent.bodyOf("POST /api/sessions")).not.toHaveProperty("approvals");
  });

  it("keeps every choice and shows the failure when the start fails", async () => {
    mockAgent({ ...homes, "POST /api/sessions": json({ error: "the folder is outside the allowed roots" }, 403) });
    show();
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "go" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await screen.findByText("the folder is outside the allowed roots");
    expect((screen.getByRole("textbox") as HTMLTextAreaElement).value).toBe("go");
    expect(closed).toBe(0);
  });

  it("starts a model that must load first with the longer wait and says so", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const agent = mockAgent({ ...homes, "POST /api/sessions": () => new Promise((resolve) => (finish = resolve)) });
    show();
    fireEvent.click(screen.getByRole("combobox", { name: "Model" }));
    fireEvent.click(await screen.findByRole("option", { name: /qwen3-coder · starts when you send/ }));
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "go" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await screen.findByText("Starting qwen3-coder on this device — the first start loads it into memory…");
    expect(agent.bodyOf("POST /api/sessions")).toMatchObject({ model: "qwen3-coder" });
    finish(json({ error: "stopped" }, 500));
    await screen.findByText("stopped");
  });

  it("opens a terminal for an agent without its adapter, named after the agent", async () => {
    const agent = mockAgent({ ...homes, "POST /api/sessions": { identifier: "t2" }, "GET /api/sessions": overview });
    show();
    fireEvent.click(screen.getByRole("combobox", { name: "Agent" }));
    fireEvent.click(await screen.findByRole("option", { name: "aider" }));
    fireEvent.click(screen.getByRole("button", { name: "Open the terminal" }));
    await waitFor(() => expect(useAppStore.getState().openSession).toEqual({ node: "local", identifier: "t2" }));
    expect(agent.bodyOf("POST /api/sessions")).toMatchObject({ kind: "terminal", agent: "aider" });
  });

  it("clones into the folder: no start without an address, a preview of where it lands", async () => {
    const agent = mockAgent({
      ...homes,
      "GET /api/sessions/local/repositories": { repositories: [{ nameWithOwner: "ada/atlas", url: "https://github.com/ada/atlas", private: true }] },
    });
    show();
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "go" } });
    fireEvent.mouseDown(screen.getByRole("tab", { name: "Clone a repository into it" }));
    await screen.findByRole("combobox", { name: "Repository" });
    expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Repository address" }), { target: { value: "git@github.com:team/app.git" } });
    screen.getByText("→ /home/ada/projects/atlas/app");
    expect((screen.getByRole("button", { name: "Send" }) as HTMLButtonElement).disabled).toBe(false);
    expect(agent.paths()).toContain("GET /api/sessions/local/repositories");
  });

  it("asks another device for its home folder when it is chosen, and takes an earlier conversation up", async () => {
    const agent = mockAgent({
      ...homes,
      "GET /api/sessions/laptop/resumable?agent=codex&workspace=%2FUsers%2Fada": {
        sessions: [{ acpSessionId: "acp-1", title: "Fix the menu", cwd: "/Users/ada", openIn: "Zed", updatedAt: "" }],
      },
      "POST /api/sessions": { node: "laptop", identifier: "s9" },
      "GET /api/sessions": overview,
    });
    show();
    fireEvent.click(screen.getByRole("combobox", { name: "Device" }));
    fireEvent.click(await screen.findByRole("option", { name: "laptop" }));
    await screen.findByText(/It starts on laptop in ada when you send/);
    fireEvent.click(screen.getByRole("button", { name: /Continue a conversation/ }));
    const conversation = await screen.findByRole("button", { name: /Fix the menu/ });
    screen.getByText("Open in Zed — continues as a copy");
    fireEvent.click(conversation);
    await waitFor(() => expect(useAppStore.getState().openSession).toEqual({ node: "laptop", identifier: "s9" }));
    expect(agent.bodyOf("POST /api/sessions")).toMatchObject({ node: "laptop", kind: "agent", agent: "codex", workspace: "/Users/ada", resume: "acp-1" });
  });

  it("allows a plain terminal on this device through the session policy", async () => {
    const agent = mockAgent({ ...homes, "PUT /api/sessions/policy": {}, "GET /api/sessions": overview });
    render(
      <TooltipProvider>
        <NewSessionForm hosts={[hosts[0]!]} initialKind="terminal" initialNode={null} onClose={() => undefined} />
      </TooltipProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Allow a terminal on this device" }));
    await waitFor(() => expect(agent.bodyOf("PUT /api/sessions/policy")).toMatchObject({ terminalAllowed: true, agents: ["claude-code"] }));
  });
});
