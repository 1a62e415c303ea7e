// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", () => ({ openExternalUrl: vi.fn(async () => null), copyText: vi.fn(async () => true) }));

import { readIntegration } from "@/agent/api/catalog";
import { readSessionsOverview } from "@/agent/api/sessions";
import { json, mockAgent, type RouteAnswer } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { directory, directoryModelJson } from "../testing/fixtures";
import { AgentsPage } from "./agents-page";
import { UseWithAgentDialog } from "./use-with-agent-dialog";

// Radix's select asks the element for pointer capture and scrolling, which jsdom lacks.
Object.assign(Element.prototype, { hasPointerCapture: () => false, releasePointerCapture: () => {}, scrollIntoView: () => {} });

beforeEach(resetAppStore);
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const codex = {
  identifier: "codex",
  displayName: "Codex",
  requiredDialect: "openai-responses",
  installed: true,
  executable: "/usr/bin/codex",
  agentSessions: false,
  adapterPlan: { available: true, command: "npm i -g codex-acp", steps: [{ display: "npm i -g codex-acp" }] },
  editor: { editor: "VS Code", applied: true, model: "studio/qwen3:8b" },
};
const opencode = { identifier: "opencode", displayName: "OpenCode", requiredDialect: "openai-chat", installed: false, homepage: "https://opencode.ai" };
const models = [
  directoryModelJson("studio/qwen3:8b", { worksWith: ["codex"] }),
  directoryModelJson("lab/llama", { worksWith: ["codex"] }),
  directoryModelJson("nas/phi", { worksWith: ["codex"], online: false }),
];

function agent(integrations: unknown[], routes: Record<string, RouteAnswer> = {}) {
  return mockAgent({
    "GET /api/integrations": { integrations },
    "GET /api/gateway/models": directory(models),
    "GET /api/sessions": { policy: { enabled: true, approvals: "commands" }, devices: [] },
    ...routes,
  });
}

async function showPage(integrations: unknown[], routes: Record<string, RouteAnswer> = {}) {
  const calls = agent(integrations, routes);
  useAppStore.setState({
    integrations: integrations.map(readIntegration),
    integrationsAvailability: "ready",
    modelDirectory: directory(models),
    modelsAvailability: "ready",
  });
  await act(async () => void render(<AgentsPage />));
  return calls;
}

async function choose(combobox: HTMLElement, option: string) {
  fireEvent.keyDown(combobox, { key: "ArrowDown" });
  await act(async () => fireEvent.click(await screen.findByRole("option", { name: option })));
}

describe("AgentsPage", () => {
  it("counts the models serving on devices that are online, and cannot launch without one", async () => {
    await showPage([codex, opencode]);
    const card = screen.getByTestId("integration-codex");
    expect(within(card).getByText("Talks the OpenAI Responses API · 2 models on your fleet can serve it")).toBeTruthy();
    const other = screen.getByTestId("integration-opencode");
    expect(within(other).getByText("Talks the OpenAI Chat Completions API · 0 models on your fleet can serve it")).toBeTruthy();
    expect((within(other).getByRole("button", { name: "Use with a model…" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(other).getByText("Install it from")).toBeTruthy();
    expect(within(other).getByText("https://opencode.ai")).toBeTruthy();
    expect(within(card).getByText("In VS Code:")).toBeTruthy();
  });

  it("says the agent is too old for agent launch", async () => {
    agent([], { "GET /api/integrations": new Response("404 page not found", { status: 404 }) });
    await act(async () => void render(<AgentsPage />));
    expect(screen.getByText("This device’s Quillmar is older than agent launch — update it.")).toBeTruthy();
    expect(screen.getByText("Any other tool")).toBeTruthy();
  });

  it("turns a removal refused for the user's edits into Remove anyway, which forces it", async () => {
    const calls = await showPage([codex], {
      "DELETE /api/integrations/codex/editor": json({ error: "the config was edited since Quillmar wrote it" }, 409),
      "DELETE /api/integrations/codex/editor?force=true": new Response(null, { status: 204 }),
    });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove from VS Code" })));
    expect(screen.getByText("the config was edited since Quillmar wrote it")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove anyway" })));
    expect(calls.paths().filter((p) => p.startsWith("DELETE"))).toEqual([
      "DELETE /api/integrations/codex/editor",
      "DELETE /api/integrations/codex/editor?force=true",
    ]);
    expect(screen.queryByText("the config was edited since Quillmar wrote it")).toBeNull();
  });

  it("installs a conversation adapter from its own dialog", async () => {
    const calls = await showPage([codex], { "POST /api/integrations/codex/install": {} });
    fireEvent.click(screen.getByRole("button", { name: "Enable conversations" }));
    const dialog = screen.getByRole("dialog", { name: "Let Codex run as a conversation" });
    expect(
      within(dialog).getByText("Quillmar will install its adapter, pinned to the version it was tested with, as you, with no administrator rights:"),
    ).toBeTruthy();
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Run install" })));
    expect(calls.bodyOf("POST /api/integrations/codex/install")).toEqual({ part: "adapter" });
    expect(calls.paths().at(-1)).toBe("GET /api/integrations");
  });

  it("reloads the integrations every 1.5 s while an install runs and no feed delivers", async () => {
    vi.useFakeTimers();
    const running = { ...opencode, install: { available: true, command: "npm i -g opencode-ai" }, installJob: { phase: "running", step: 1, stepCount: 2 } };
    const calls = await showPage([running]);
    expect(screen.getByRole("button", { name: "Installing…" })).toBeTruthy();
    const loads = () => calls.paths().filter((p) => p === "GET /api/integrations").length;
    const before = loads();
    await act(async () => vi.advanceTimersByTimeAsync(4_500));
    expect(loads() - before).toBe(3);
  });

  it("waits for a slow reload before the next one, however long it takes", async () => {
    vi.useFakeTimers();
    const running = { ...opencode, install: { available: true, command: "npm i -g opencode-ai" }, installJob: { phase: "running", step: 1, stepCount: 2 } };
    const calls = await showPage([running]);
    const loads = () => calls.paths().filter((p) => p === "GET /api/integrations").length;
    let answer: (value: unknown) => void = () => {};
    calls.route("GET /api/integrations", () => new Promise((done) => (answer = done)));
    const before = loads();
    await act(async () => vi.advanceTimersByTimeAsync(9_000));
    expect(loads() - before).toBe(1);
    await act(async () => answer({ integrations: [running] }));
    await act(async () => vi.advanceTimersByTimeAsync(1_500));
    expect(loads() - before).toBe(2);
  });

  it("saves another approval choice and sends nothing for the current one", async () => {
    const calls = await showPage([], { "PUT /api/sessions/policy": { enabled: true, approvals: "nothing" } });
    const current = screen.getByRole("radio", { name: /^Ask before commands/ });
    expect(current.getAttribute("aria-checked")).toBe("true");
    await act(async () => fireEvent.click(current));
    expect(calls.paths()).not.toContain("PUT /api/sessions/policy");
    await act(async () => fireEvent.click(screen.getByRole("radio", { name: /^Never ask/ })));
    expect(calls.bodyOf("PUT /api/sessions/policy")).toMatchObject({ approvals: "nothing", enabled: true });
  });

  it("counts a policy without approvals as asking before commands", async () => {
    agent([]);
    useAppStore.setState({ sessions: readSessionsOverview({ policy: { enabled: true }, devices: [] }), sessionsAvailability: "ready" });
    await act(async () => void render(<AgentsPage />));
    expect(screen.getByRole("radio", { name: /^Ask before commands/ }).getAttribute("aria-checked")).toBe("true");
  });

  it("writes the model into the editor, and offers to replace the user's edits after a refusal", async () => {
    const edited = json({ error: "config.toml was edited since Quillmar wrote it" }, 409);
    let answers = 0;
    const calls = await showPage([codex], {
      "POST /api/integrations/codex/editor": () => (answers++ === 0 ? edited : { model: "lab/llama", files: ["~/.codex/config.toml"], note: "Restart VS Code." }),
    });
    fireEvent.click(screen.getByRole("button", { name: "Change model" }));
    const dialog = screen.getByRole("dialog", { name: "Codex in VS Code" });
    await choose(within(dialog).getByRole("combobox"), "lab/llama");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Switch model" })));
    expect(within(dialog).getByRole("alert").textContent).toContain("edited since");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Replace my edits" })));
    expect(calls.calls.filter((c) => c.method === "POST").map((c) => c.body)).toEqual([
      { model: "lab/llama", force: false },
      { model: "lab/llama", force: true },
    ]);
    expect(within(dialog).getByText("~/.codex/config.toml")).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: "Replace my edits" })).toBeNull();
    expect(within(dialog).getByRole("button", { name: "Done" })).toBeTruthy();
  });
});

describe("UseWithAgentDialog", () => {
  function showDialog(routes: Record<string, RouteAnswer> = {}) {
    const calls = agent([codex, opencode], routes);
    useAppStore.setState({ integrations: [codex, opencode].map(readIntegration), integrationsAvailability: "ready", modelDirectory: directory(models) });
    const onClose = vi.fn();
    render(<UseWithAgentDialog initialAgent="codex" initialModel="studio/qwen3:8b" onClose={onClose} />);
    return { calls, onClose };
  }

  it("clears the model when another agent is chosen, and says what is missing", async () => {
    showDialog();
    const [agentBox, modelBox] = screen.getAllByRole("combobox");
    expect(modelBox!.textContent).toBe("studio/qwen3:8b");
    await choose(agentBox!, "OpenCode — not installed here");
    expect(screen.getAllByRole("combobox")[1]!.textContent).toBe("Choose a model");
    expect(screen.getByText("No model serving on your fleet speaks what OpenCode needs yet.")).toBeTruthy();
    expect(
      screen.getByText("OpenCode is not installed on this device — the commands still work wherever it is installed (see https://opencode.ai)."),
    ).toBeTruthy();
    expect((screen.getByRole("button", { name: "Get the commands" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the commands with the one-time key, which is gone once the dialog closes", async () => {
    const plan = { model: "studio/qwen3:8b", exportLine: "export OPENAI_API_KEY=qm_launch_0123456789", shellCommand: "codex -m studio/qwen3:8b", keyIdentifier: "k1" };
    const { calls, onClose } = showDialog({ "POST /api/integrations/codex/launch-plan": plan });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Get the commands" })));
    expect(calls.bodyOf("POST /api/integrations/codex/launch-plan")).toEqual({ model: "studio/qwen3:8b" });
    expect(screen.getByText("Paste these into a terminal. The first line is the key — shown this once.")).toBeTruthy();
    expect(screen.getByText(plan.exportLine)).toBeTruthy();
    expect(screen.getByText("quillmar launch codex -model studio/qwen3:8b")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(onClose).toHaveBeenCalled();
    cleanup();
    render(<UseWithAgentDialog initialAgent="codex" initialModel="" onClose={() => {}} />);
    expect(screen.queryByText(plan.exportLine)).toBeNull();
    expect(JSON.stringify(localStorage)).not.toContain("qm_launch");
  });

  it("shows a refusal with the models that would work", async () => {
    showDialog({
      "POST /api/integrations/codex/launch-plan": json({ error: "that model does not speak the Responses API", qualifyingModels: ["lab/llama", 7] }, 422),
    });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Get the commands" })));
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("that model does not speak the Responses API");
    expect(within(alert).getByText("Works: lab/llama")).toBeTruthy();
  });

  it("keeps the agent and the model as they are while the commands are fetched", async () => {
    let answer: (value: unknown) => void = () => {};
    const { calls } = showDialog({ "POST /api/integrations/codex/launch-plan": () => new Promise((done) => (answer = done)) });
    const get = screen.getByRole("button", { name: "Get the commands" }) as HTMLButtonElement;
    await act(async () => {
      fireEvent.click(get);
      fireEvent.click(get);
    });
    expect(calls.paths().filter((p) => p === "POST /api/integrations/codex/launch-plan")).toHaveLength(1);
    expect(screen.getAllByRole("combobox").map((box) => (box as HTMLButtonElement).disabled)).toEqual([true, true]);
    expect(get.disabled).toBe(true);
    await act(async () => answer({ model: "studio/qwen3:8b", exportLine: "export K=1", shellCommand: "codex", keyIdentifier: "k" }));
    expect(screen.getByText("quillmar launch codex -model studio/qwen3:8b")).toBeTruthy();
  });

  it("does not take a model it cannot offer, such as an embedding model", () => {
    agent([codex]);
    useAppStore.setState({
      integrations: [readIntegration(codex)],
      integrationsAvailability: "ready",
      modelDirectory: directory([...models, directoryModelJson("studio/nomic-embed", { modality: "embeddings", worksWith: ["codex"] })]),
    });
    render(<UseWithAgentDialog initialAgent="codex" initialModel="studio/nomic-embed" onClose={() => {}} />);
    expect(screen.getAllByRole("combobox")[1]!.textContent).toBe("Choose a model");
    expect((screen.getByRole("button", { name: "Get the commands" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("thousands of gateway models", () => {
  // jsdom lays nothing out: every name is 32 px high and the open list's box shows 320 px.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(32);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.hasAttribute("data-radix-select-viewport") ? 320 : 32;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const fleet = Array.from({ length: 3_000 }, (_, i) =>
    directoryModelJson(`device-${i % 9}/model-${String(i).padStart(4, "0")}`, {
      worksWith: i % 2 === 0 ? ["codex"] : ["codex", "opencode"],
      online: i % 10 !== 0,
      modality: i % 3 === 0 ? "embeddings" : "chat",
    }),
  );

  it("counts each agent's serving models in one pass", async () => {
    const calls = agent([codex, opencode]);
    calls.route("GET /api/gateway/models", directory(fleet));
    useAppStore.setState({ modelDirectory: directory(fleet), modelsAvailability: "ready" });
    await act(async () => void render(<AgentsPage />));
    // Online ones only (nine in ten), of any modality; OpenCode works with every other one.
    expect(within(screen.getByTestId("integration-codex")).getByText(/2700 models on your fleet/)).toBeTruthy();
  });

  it("draws none but the chosen name while the model list is closed, and a window of it when open", async () => {
    agent([codex]);
    useAppStore.setState({ integrations: [readIntegration(codex)], integrationsAvailability: "ready", modelDirectory: directory(fleet) });
    render(<UseWithAgentDialog initialAgent="codex" initialModel="device-1/model-0001" onClose={() => {}} />);
    const modelBox = screen.getAllByRole("combobox")[1]!;
    expect(modelBox.textContent).toBe("device-1/model-0001");
    expect(document.querySelectorAll("[data-slot=select-item]").length).toBeLessThan(10);

    fireEvent.keyDown(modelBox, { key: "ArrowDown" });
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    const options = screen.getAllByRole("option");
    expect(options.length).toBeGreaterThan(5);
    expect(options.length).toBeLessThan(60);
    expect(options[0]!.textContent).toBe("device-1/model-0001");
  });
});
