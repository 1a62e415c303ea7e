// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", () => ({ openExternalUrl: vi.fn(async () => null), copyText: vi.fn(async () => true) }));

import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { openExternalUrl } from "@/features/files";
import { resetAppStore, useAppStore } from "@/store";
import { fullLifecycle, runtime, runtimeJson } from "../testing/fixtures";
import { RuntimeList } from "./runtime-list";
import { RuntimeModelList } from "./runtime-model-list";
import { contextText, runtimeStatus, runtimeSummary } from "./runtime-texts";

// Radix's checkbox measures itself, which jsdom cannot.
class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

beforeEach(() => {
  resetAppStore();
  vi.stubGlobal("ResizeObserver", NoResizeObserver);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function showRuntimes(list: Record<string, unknown>[]) {
  useAppStore.setState({ runtimes: list.map((r) => runtime(r)), runtimesAvailability: "ready" });
  return render(<RuntimeList />);
}

describe("what a runtime card says", () => {
  it.each([
    ["running with rows", { modelRows: [{ name: "a", state: "loaded" }, { name: "b" }], baseUrl: "http://127.0.0.1:11434" }, "Running", "v0.12.3 · 2 models, 1 loaded · http://127.0.0.1:11434"],
    ["running without rows counts its models", { models: ["a"], version: "" }, "Running", "1 model"],
    ["managed and installed", { managed: true, reachable: false, version: "" }, "Ready — starts when a model is chosen", ""],
    ["managed, not installed", { managed: true, installed: false, reachable: false, version: "" }, "Comes with the first model you choose", ""],
    ["installed, not running", { reachable: false, modelRows: [{ name: "a" }] }, "Installed, not running", "v0.12.3 · 1 model"],
    ["not installed", { installed: false, reachable: false, version: "" }, "Not installed", ""],
  ])("%s", (_name, overrides, label, summary) => {
    const r = runtime(overrides);
    expect(runtimeStatus(r).label).toBe(label);
    expect(runtimeSummary(r)).toBe(summary);
  });

  it.each([
    [131_072, "128k context"],
    [1_024, "1k context"],
    [1_000, "1000 context"],
  ])("writes %i tokens as %s", (tokens, text) => expect(contextText(tokens)).toBe(text));
});

describe("RuntimeList", () => {
  it.each([
    ["loading", "Looking at this device…"],
    ["missing", "This device’s Quillmar is older than runtimes — update it to see and share them here."],
  ] as const)("shows only a note while %s", (availability, note) => {
    mockAgent({ "GET /api/providers": new Response("404 page not found", { status: 404 }) });
    useAppStore.setState({ runtimesAvailability: availability });
    render(<RuntimeList />);
    expect(screen.getByText(note)).toBeTruthy();
    expect(screen.queryByText("On this device")).toBeNull();
  });

  it("loads when the list is not ready, once more after a failure, and keeps showing what it holds", async () => {
    const agent = mockAgent({ "GET /api/providers": json({ error: "busy" }, 500) });
    useAppStore.setState({ runtimes: [runtime()], runtimesAvailability: "failed" });
    await act(async () => void render(<RuntimeList />));
    expect(agent.paths().filter((p) => p === "GET /api/providers")).toHaveLength(1);
    expect(screen.getByTestId("runtime-ollama")).toBeTruthy();
  });

  it("places runtimes here, recommended and behind a toggle, leaving the cloud out", () => {
    mockAgent();
    showRuntimes([
      runtimeJson({ name: "ollama" }),
      runtimeJson({ name: "mine", custom: true, installed: false, reachable: false }),
      runtimeJson({ name: "vllm", installed: false, reachable: false, standing: "pushed", installPlan: { available: true, command: "x" } }),
      runtimeJson({ name: "localai", installed: false, reachable: false, standing: "supported" }),
      runtimeJson({ name: "kobold", installed: false, reachable: false, standing: "fallback" }),
      runtimeJson({ name: "openai", class: "cloud" }),
    ]);
    const here = screen.getByRole("region", { name: "On this device" });
    expect(within(here).getAllByTestId(/^runtime-/).map((e) => e.dataset.testid)).toEqual(["runtime-ollama", "runtime-mine"]);
    const recommended = screen.getByRole("region", { name: "Recommended" });
    expect(within(recommended).getByTestId("runtime-vllm")).toBeTruthy();
    expect(screen.queryByTestId("runtime-localai")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show 2 more runtimes" }));
    expect(screen.getByTestId("runtime-kobold")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Hide 2 more runtimes" })).toBeTruthy();
    expect(screen.queryByTestId("runtime-openai")).toBeNull();
  });

  it("offers only what a managed runtime that is not installed can do", () => {
    mockAgent();
    showRuntimes([runtimeJson({ name: "quillmar", managed: true, installed: false, reachable: false, version: "", settings: [{ key: "baseUrl" }] })]);
    const card = screen.getByTestId("runtime-quillmar");
    expect(within(card).getByText("Comes with the first model you choose")).toBeTruthy();
    for (const name of ["Models", "Address, key and context", "Stop", "Start", "Share"]) {
      expect(within(card).queryByRole("button", { name })).toBeNull();
    }
  });

  it.each([
    ["Start", { reachable: false }, "button", "POST /api/providers/ollama/start", {}],
    ["Stop", {}, "button", "POST /api/providers/ollama/stop", {}],
    ["Share", { shared: false }, "switch", "PUT /api/providers/ollama", { shared: true }],
    ["Let my other devices open its web interface", { uiPort: 8188 }, "switch", "PUT /api/providers/ollama", { sharedInterface: true }],
  ] as const)("%s sends its request and reloads the list", async (name, overrides, role, request, body) => {
    const agent = mockAgent({
      [request]: { output: "" },
      "GET /api/providers": { providers: [runtimeJson(overrides)] },
    });
    showRuntimes([runtimeJson(overrides)]);
    await act(async () => fireEvent.click(screen.getByRole(role, { name })));
    expect(agent.calls.find((c) => `${c.method} ${c.path}` === request)?.body).toEqual(body);
    expect(agent.paths().at(-1)).toBe("GET /api/providers");
  });

  it("shows a failed action's message in the card and does not reload", async () => {
    const agent = mockAgent({ "POST /api/providers/ollama/stop": json({ error: "ollama is busy serving" }, 409) });
    showRuntimes([runtimeJson()]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop" })));
    expect(within(screen.getByTestId("runtime-ollama")).getByText("ollama is busy serving")).toBeTruthy();
    expect(agent.paths()).not.toContain("GET /api/providers");
  });

  it("opens a runtime's web interface on this computer in the system browser", () => {
    mockAgent();
    showRuntimes([runtimeJson({ uiPort: 8188 })]);
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    expect(openExternalUrl).toHaveBeenCalledWith("http://localhost:8188");
  });

  it("installs by the plan, then follows the install every 1.5 s while it runs", async () => {
    vi.useFakeTimers();
    const plan = { available: true, command: "uv tool install vllm", steps: [{ display: "uv tool install vllm" }] };
    const answers = [
      { install: { phase: "running", step: 1, stepCount: 2 } },
      { install: { phase: "running", step: 2, stepCount: 2 } },
      { install: { phase: "succeeded", step: 2, stepCount: 2 }, installed: true },
    ];
    let reads = 0;
    const agent = mockAgent({
      "POST /api/providers/vllm/install": {},
      "GET /api/providers": () => {
        const answer = answers[Math.min(reads++, answers.length - 1)];
        return { providers: [runtimeJson({ name: "vllm", displayName: "vLLM", installed: false, reachable: false, installPlan: plan, ...answer })] };
      },
    });
    showRuntimes([runtimeJson({ name: "vllm", displayName: "vLLM", installed: false, reachable: false, installPlan: plan })]);
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    expect(screen.getByRole("dialog", { name: "Install vLLM" })).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Run install" })));
    expect(agent.calls.find((c) => c.path === "/api/providers/vllm/install")?.body).toEqual({});
    const reloads = () => agent.paths().filter((p) => p === "GET /api/providers").length;
    expect(reloads()).toBe(1);
    await act(async () => vi.advanceTimersByTimeAsync(1_499));
    expect(reloads()).toBe(1);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(reloads()).toBe(2);
    await act(async () => vi.advanceTimersByTimeAsync(1_500));
    expect(reloads()).toBe(3);
    expect(screen.getByText("Installed.")).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(6_000));
    expect(reloads()).toBe(3);
  });

  it("waits for a slow reload of the install before asking again", async () => {
    vi.useFakeTimers();
    const plan = { available: true, command: "uv tool install vllm", steps: [{ display: "uv tool install vllm" }] };
    const running = { providers: [runtimeJson({ name: "vllm", displayName: "vLLM", installed: false, installPlan: plan, install: { phase: "running", step: 1, stepCount: 2 } })] };
    const answers: ((value: unknown) => void)[] = [];
    const agent = mockAgent({ "POST /api/providers/vllm/install": {}, "GET /api/providers": running });
    showRuntimes([runtimeJson({ name: "vllm", displayName: "vLLM", installed: false, reachable: false, installPlan: plan })]);
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Run install" })));
    agent.route("GET /api/providers", () => new Promise((done) => answers.push(done)));
    const reloads = () => agent.paths().filter((p) => p === "GET /api/providers").length;
    await act(async () => vi.advanceTimersByTimeAsync(9_000));
    expect(reloads()).toBe(2);
    await act(async () => answers[0]!(running));
    await act(async () => vi.advanceTimersByTimeAsync(1_500));
    expect(reloads()).toBe(3);
  });
});

describe("the settings dialog", () => {
  const settings = [
    { key: "baseUrl", label: "Address", default: "http://127.0.0.1:11434", value: "http://127.0.0.1:11434" },
    { key: "apiKey", label: "API key", hint: "create one at https://example.com/keys", value: { set: true } },
    { key: "contextLength", label: "Context length", default: "8192", value: 16_384 },
  ];

  function openSettings(overrides: Record<string, unknown> = {}) {
    const agent = mockAgent({ "PUT /api/providers/ollama": runtimeJson(), "GET /api/providers": { providers: [runtimeJson()] } });
    showRuntimes([runtimeJson({ settings, ...overrides })]);
    fireEvent.click(screen.getByRole("button", { name: "Address, key and context" }));
    return { agent, dialog: screen.getByRole("dialog", { name: "Ollama settings" }) };
  }

  it.each([
    ["nothing touched", {}, { contextLength: 16_384 }],
    ["context emptied", { "Context length": "" }, { contextLength: 0 }],
    ["address changed", { Address: "  http://10.0.0.2:11434 " }, { baseUrl: "http://10.0.0.2:11434", contextLength: 16_384 }],
    ["key typed", { "API key": " sk-new-key " }, { apiKey: "sk-new-key", contextLength: 16_384 }],
    ["context letters dropped", { "Context length": "32k768" }, { contextLength: 32_768 }],
  ])("saves only what changed: %s", async (_name, typed, patch) => {
    const { agent, dialog } = openSettings();
    for (const [label, value] of Object.entries(typed)) fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Save" })));
    expect(agent.bodyOf("PUT /api/providers/ollama")).toEqual(patch);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the key hidden, links the hint, and removes the key", async () => {
    const { agent, dialog } = openSettings();
    const key = within(dialog).getByLabelText("API key") as HTMLInputElement;
    expect(key.type).toBe("password");
    expect(key.value).toBe("");
    expect(key.placeholder).toBe("A key is set — type to replace it");
    expect(within(dialog).getByText(/^Create one at/).textContent).toBe("Create one at example.com/keys.");
    fireEvent.click(within(dialog).getByRole("button", { name: "example.com/keys" }));
    expect(openExternalUrl).toHaveBeenCalledWith("https://example.com/keys");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Remove key" })));
    expect(agent.bodyOf("PUT /api/providers/ollama")).toEqual({ apiKey: "" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("stays open with the agent's message when saving fails", async () => {
    const { agent, dialog } = openSettings();
    agent.route("PUT /api/providers/ollama", json({ error: "that address does not answer" }, 400));
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Save" })));
    expect(within(dialog).getByText("that address does not answer")).toBeTruthy();
  });
});

describe("adding an endpoint", () => {
  it("sends the trimmed fields with the dialects in the order ticked, and no key when none is typed", async () => {
    const agent = mockAgent({ "POST /api/providers/custom": runtimeJson(), "GET /api/providers": { providers: [] } });
    showRuntimes([]);
    fireEvent.click(screen.getByRole("button", { name: "Add endpoint" }));
    const dialog = screen.getByRole("dialog", { name: "Add an endpoint" });
    const add = within(dialog).getByRole("button", { name: "Add" }) as HTMLButtonElement;
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "  Rack vLLM " } });
    expect(add.disabled).toBe(false);
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "OpenAI Chat Completions API" }));
    expect(add.disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "Anthropic Messages (Claude Code)" }));
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "OpenAI Chat Completions API" }));
    await act(async () => fireEvent.click(add));
    expect(agent.bodyOf("POST /api/providers/custom")).toEqual({
      displayName: "Rack vLLM",
      baseUrl: "http://127.0.0.1:8000",
      dialects: ["anthropic-messages", "openai-chat"],
    });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("RuntimeModelList", () => {
  const rows = [
    { name: "library/qwen3:8b", state: "loaded", memoryBytes: 6_100_000_000, loadedContextLength: 8_192, contextLength: 40_960 },
    { name: "gemma3:12b", displayName: "Gemma 3 12B", state: "ready", sizeBytes: 8_100_000_000 },
    { name: "gpt-5", state: "ready", remote: true },
    { name: "mistral:24b", state: "downloading" },
  ];
  const pulls = [{ model: "mistral:24b", phase: "pulling", completedBytes: 6_200_000_000, totalBytes: 14_300_000_000, percent: 43.4, canCancel: true }];

  function showList(overrides: Record<string, unknown> = {}) {
    const onChanged = vi.fn();
    render(<RuntimeModelList runtime={runtime({ modelRows: rows, pulls, pullHint: "for example qwen3:8b, llama3.2", ...overrides })} onChanged={onChanged} />);
    return onChanged;
  }

  it("lets a pull stand for the model row it downloads, and offers what each row can do", () => {
    mockAgent();
    showList();
    expect(screen.getByText("3 models")).toBeTruthy();
    expect(screen.getAllByTestId("runtime-pull")).toHaveLength(1);
    expect(screen.getByText("43% · 6.2 GB of 14.3 GB")).toBeTruthy();
    const [loaded, ready, remote] = screen.getAllByTestId("runtime-model");
    expect(within(loaded!).getByText("6.1 GB in memory · loaded at 8k context · up to 40k context")).toBeTruthy();
    expect(within(loaded!).getByRole("button", { name: "Unload" })).toBeTruthy();
    expect(within(ready!).getByRole("button", { name: "Load" })).toBeTruthy();
    expect(within(remote!).getByText("cloud · this device only")).toBeTruthy();
    expect(within(remote!).queryByRole("button")).toBeNull();
  });

  it.each([
    ["Unload", 0, "POST /api/providers/ollama/models/unload", { model: "library/qwen3:8b" }],
    ["Load", 1, "POST /api/providers/ollama/models/load", { model: "gemma3:12b" }],
  ])("%s sends the model and reports the change", async (name, index, request, body) => {
    const agent = mockAgent({ [request]: { contextLength: 8_192 } });
    const onChanged = showList();
    await act(async () => fireEvent.click(within(screen.getAllByTestId("runtime-model")[index]!).getByRole("button", { name })));
    expect(agent.bodyOf(request)).toEqual(body);
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it("cancels a pull by its model name, keeping its slashes", async () => {
    const agent = mockAgent({ "DELETE /api/providers/ollama/pulls/library/mistral%3A24b": new Response(null, { status: 204 }) });
    render(<RuntimeModelList runtime={runtime({ pulls: [{ ...pulls[0], model: "library/mistral:24b" }] })} onChanged={() => {}} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
    expect(agent.paths()).toEqual(["DELETE /api/providers/ollama/pulls/library/mistral%3A24b"]);
  });

  it("asks before deleting, and keeps asking with the error when the deletion fails", async () => {
    const agent = mockAgent({ "DELETE /api/providers/ollama/models/gemma3%3A12b": json({ error: "the model is in use" }, 409) });
    const onChanged = showList();
    fireEvent.click(within(screen.getAllByTestId("runtime-model")[1]!).getByRole("button", { name: "Delete its files" }));
    const confirm = screen.getByRole("dialog", { name: "Delete Gemma 3 12B?" });
    expect(
      within(confirm).getByText("Ollama removes its files from this computer, freeing 8.1 GB. Getting it back means downloading it again."),
    ).toBeTruthy();
    await act(async () => fireEvent.click(within(confirm).getByRole("button", { name: "Delete" })));
    expect(agent.paths()).toEqual(["DELETE /api/providers/ollama/models/gemma3%3A12b"]);
    expect(within(confirm).getByText("the model is in use")).toBeTruthy();
    expect(onChanged).not.toHaveBeenCalled();
  });

  it("gets a model by its trimmed name and closes; a refusal keeps the dialog with its message", async () => {
    const agent = mockAgent({ "POST /api/providers/ollama/models/pull": json({ error: "no such model" }, 404) });
    const onChanged = showList();
    fireEvent.click(screen.getByRole("button", { name: "Get a model" }));
    const dialog = screen.getByRole("dialog", { name: "Get a model into Ollama" });
    const field = within(dialog).getByRole("textbox", { name: "Model name" }) as HTMLInputElement;
    expect(field.placeholder).toBe("for example qwen3:8b");
    fireEvent.change(field, { target: { value: " qwen3:0.6b " } });
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    expect(within(dialog).getByText("no such model")).toBeTruthy();
    agent.route("POST /api/providers/ollama/models/pull", { pull: { model: "qwen3:0.6b", phase: "pulling" } });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Get it" })));
    expect(agent.calls.filter((c) => c.method === "POST").map((c) => c.body)).toEqual([{ model: "qwen3:0.6b" }, { model: "qwen3:0.6b" }]);
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    [{ canPull: false }, false],
    [{}, true],
  ])("offers Get a model only when the runtime can pull", (lifecycle, offered) => {
    mockAgent();
    render(<RuntimeModelList runtime={runtime({ lifecycle: { ...fullLifecycle, ...lifecycle }, modelRows: [] })} onChanged={() => {}} />);
    expect(screen.getByText("No models yet")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Get a model" }) !== null).toBe(offered);
  });
});
