// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", () => ({ openExternalUrl: vi.fn(async () => null), copyText: vi.fn(async () => true) }));

import { readDirectoryModel } from "@/agent/api/catalog";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { copyText } from "@/features/files";
import { resetAppStore, useAppStore } from "@/store";
import { directory, directoryModelJson, integration, runtime, runtimeJson } from "../testing/fixtures";
import { CloudModelsTab } from "./cloud-models-tab";
import { directoryRank, filterDirectory, initialFilters, worksWithSummary, type DirectoryFilters } from "./directory";
import { ModelDirectoryTab } from "./model-directory-tab";

const everyAgent = ["claude-code", "codex", "opencode", "pi", "hermes", "openclaw", "continue", "copilot"];

// Radix's menus ask the element for pointer capture and scrolling, which jsdom lacks.
Object.assign(Element.prototype, { hasPointerCapture: () => false, releasePointerCapture: () => {}, scrollIntoView: () => {} });

beforeEach(resetAppStore);
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the directory's order and words", () => {
  it.each([
    [["codex", "pi", "hermes"], "Codex, Pi +1"],
    [everyAgent, "Every agent"],
    [["claude-code", "someone-else"], "Claude Code, someone-else"],
    [[], "—"],
  ])("sums up %j as %s", (ids, text) => expect(worksWithSummary(ids)).toBe(text));

  it.each([
    [{ state: "serving", online: true }, 0],
    [{ state: "loading", online: true }, 1],
    [{ state: "serving", online: false }, 2],
    [{ state: "installed", online: true }, 3],
    [{ state: "available", online: true }, 4],
    [{ state: "loading", online: false }, 4],
  ])("ranks %j as %i", (model, rank) => expect(directoryRank(model)).toBe(rank));

  const models = [
    readDirectoryModel(directoryModelJson("b-installed", { state: "installed", computer: "Zoë’s Mac" })),
    readDirectoryModel(directoryModelJson("a-download", { state: "available" })),
    readDirectoryModel(directoryModelJson("c-offline", { online: false, worksWith: ["opencode"] })),
    readDirectoryModel(directoryModelJson("Z-serving")),
    readDirectoryModel(directoryModelJson("d-loading", { state: "loading" })),
  ];
  it.each<[string, Partial<DirectoryFilters>, string[]]>([
    ["on your devices", {}, ["Z-serving", "d-loading", "c-offline", "b-installed"]],
    ["including downloadable", { scope: "everything" }, ["Z-serving", "d-loading", "c-offline", "b-installed", "a-download"]],
    ["running now", { scope: "running" }, ["Z-serving", "d-loading", "c-offline"]],
    ["one device", { device: "Zoë’s Mac" }, ["b-installed"]],
    ["one agent", { agent: "opencode" }, ["c-offline"]],
    ["a search in any case", { search: "SERV" }, ["Z-serving"]],
  ])("filters %s", (_name, filters, names) => {
    const chosen: DirectoryFilters = { ...initialFilters, ...filters };
    expect(filterDirectory(models, chosen).map((m) => m.name)).toEqual(names);
  });
});

describe("ModelDirectoryTab", () => {
  it.each([
    ["loading", null, "Reading your fleet…"],
    ["failed", null, "No model matches."],
  ] as const)("says what an empty table means while %s", (availability, held, text) => {
    mockAgent();
    useAppStore.setState({ modelsAvailability: availability, modelDirectory: held });
    render(<ModelDirectoryTab />);
    expect(screen.getByRole("cell", { name: text })).toBeTruthy();
  });

  it("shows only the update note for an agent without the directory", async () => {
    const agent = mockAgent();
    await act(async () => void render(<ModelDirectoryTab />));
    // A load that fails is tried once more when the availability turns "missing", and no more.
    expect(agent.paths()).toEqual(["GET /api/gateway/models", "GET /api/gateway/models"]);
    expect(screen.getByText("This device’s Quillmar is older than the model directory — update it to see your fleet’s models by name.")).toBeTruthy();
    expect(screen.queryByRole("table")).toBeNull();
  });

  function showDirectory() {
    mockAgent({ "GET /api/integrations": { integrations: [] } });
    useAppStore.setState({
      modelsAvailability: "ready",
      modelDirectory: directory([
        directoryModelJson("studio/qwen3:8b"),
        directoryModelJson("lab/coder", { state: "loading" }),
        directoryModelJson("nas/phi", { online: false, state: "serving" }),
        directoryModelJson("openai/gpt-5", { cloud: true, runtimeDisplayName: "OpenAI" }),
        directoryModelJson("studio/nomic-embed", { modality: "embeddings" }),
      ]),
    });
    render(<ModelDirectoryTab />);
  }

  it("shows the gateway's addresses and each model's row", () => {
    showDirectory();
    expect(screen.getByText("http://127.0.0.1:36121/v1")).toBeTruthy();
    const offline = screen.getByRole("cell", { name: "nas/phi" }).closest("tr")!;
    expect(offline.style.opacity).toBe("0.6");
    expect(within(offline).getByText("offline")).toBeTruthy();
    expect(screen.getByText("cloud · OpenAI")).toBeTruthy();
    expect(screen.getByText("loading…")).toBeTruthy();
  });

  async function openMenu(row: string) {
    const trigger = within(screen.getByRole("cell", { name: row }).closest("tr")!).getByRole("button", { name: "Actions" });
    fireEvent.pointerDown(trigger, { button: 0, ctrlKey: false });
    return screen.findByRole("menu");
  }

  it.each(["lab/coder", "studio/nomic-embed"])("offers only Copy name for %s, which the launch dialog cannot use", async (row) => {
    showDirectory();
    const menu = await openMenu(row);
    expect(within(menu).getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["Copy name"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Copy name" }));
    expect(copyText).toHaveBeenCalledWith(row);
  });

  it("opens the launch dialog with the agent and the model chosen once the menu has closed", async () => {
    showDirectory();
    const menu = await openMenu("studio/qwen3:8b");
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Use with Codex…" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(0));
    const dialog = screen.getByRole("dialog", { name: "Use a model with an agent" });
    expect(within(dialog).getAllByRole("combobox").map((box) => box.textContent)).toEqual(["", "studio/qwen3:8b"]);
  });
});

describe("a directory of thousands of models", () => {
  // jsdom lays nothing out: every row is 41 px high and the page's scrolling box shows 600 px.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(41);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.scroller !== undefined ? 600 : 41;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const many = (count: number) =>
    Array.from({ length: count }, (_, i) =>
      directoryModelJson(`device-${i % 7}/model-${String(i).padStart(5, "0")}`, { modality: i % 4 === 0 ? "embeddings" : "chat", computer: `device-${i % 7}` }),
    );

  it("draws only the rows near the visible part, in the directory's order, and follows the scroll", async () => {
    mockAgent({ "GET /api/integrations": { integrations: [] } });
    useAppStore.setState({ modelsAvailability: "ready", modelDirectory: directory(many(5_000)) });
    render(
      <div data-scroller="" style={{ overflowY: "auto", height: 600 }}>
        <ModelDirectoryTab />
      </div>,
    );
    await act(async () => {});
    const names = () => screen.getAllByRole("row").slice(1).map((row) => row.querySelector("td")?.textContent ?? "");
    const drawn = names().filter((name) => name !== "");
    expect(drawn.length).toBeLessThan(60);
    expect(drawn[0]).toBe("device-0/model-00000");
    expect(screen.getByRole("table").getAttribute("aria-rowcount")).toBe("5001");

    const scroller = document.querySelector<HTMLElement>("[data-scroller]")!;
    await act(async () => {
      scroller.scrollTop = 41 * 4_990;
      scroller.dispatchEvent(new Event("scroll"));
    });
    expect(names()).toContain("device-6/model-04997");
    expect(names()).not.toContain("device-0/model-00000");
  });
});

describe("CloudModelsTab", () => {
  it.each([
    ["loading", [], "Looking at this device…"],
    ["missing", [], "This device’s Quillmar is older than cloud models — update it to add a key here."],
    ["ready", [runtimeJson()], "This device’s Quillmar is older than cloud models — update it to add a key here."],
  ] as const)("says so while %s or without a cloud runtime", (availability, list, text) => {
    mockAgent();
    useAppStore.setState({ runtimesAvailability: availability, runtimes: list.map((r) => runtime(r)) });
    render(<CloudModelsTab />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  const vendor = (overrides: Record<string, unknown>) =>
    runtimeJson({ name: "openrouter", displayName: "OpenRouter", class: "cloud", reachable: false, settings: [{ key: "apiKey", value: { set: true } }], ...overrides });

  it.each([
    ["ready", { reachable: true, modelRows: [{ name: "a" }, { name: "b" }, { name: "e", kind: "embedding" }] }, "Ready · 2 chat models"],
    ["not ready", { failureReason: "the key was refused" }, "Not ready"],
    ["checking", {}, "Checking the key…"],
    ["without a key", { settings: [{ key: "apiKey", value: null }] }, "No key"],
  ])("tells a vendor's state: %s", (_name, overrides, line) => {
    mockAgent();
    useAppStore.setState({ runtimesAvailability: "ready", runtimes: [runtime(vendor(overrides))] });
    render(<CloudModelsTab />);
    expect(screen.getByText(line)).toBeTruthy();
  });

  it("shows withheld sharing switched on with its reason, and sends the change", async () => {
    const agent = mockAgent({ "PUT /api/providers/openrouter": vendor({}), "GET /api/providers": { providers: [vendor({})] } });
    useAppStore.setState({ runtimesAvailability: "ready", runtimes: [runtime(vendor({ sharingWithheld: "its terms allow one person per key" }))] });
    render(<CloudModelsTab />);
    expect(screen.getByText("Used on this device only: its terms allow one person per key.")).toBeTruthy();
    const share = screen.getByRole("switch", { name: "Share" });
    expect(share.getAttribute("aria-checked")).toBe("true");
    await act(async () => fireEvent.click(share));
    expect(agent.bodyOf("PUT /api/providers/openrouter")).toEqual({ shared: false });
  });

  it("shows a failed share in the vendor's card", async () => {
    mockAgent({ "PUT /api/providers/openrouter": json({ error: "sharing is switched off for this account" }, 403) });
    useAppStore.setState({ runtimesAvailability: "ready", runtimes: [runtime(vendor({}))] });
    render(<CloudModelsTab />);
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: "Share" })));
    expect(within(screen.getByTestId("vendor-openrouter")).getByText("sharing is switched off for this account")).toBeTruthy();
  });

  it("opens the key dialog with the key field first and lists the chat models", () => {
    mockAgent();
    useAppStore.setState({
      runtimesAvailability: "ready",
      runtimes: [
        runtime(
          vendor({
            settings: [
              { key: "baseUrl", label: "Address", value: "https://openrouter.ai/api/v1" },
              { key: "apiKey", label: "API key", value: null },
            ],
            modelRows: [{ name: "gpt-5", displayName: "GPT-5" }, { name: "e1", kind: "embedding" }],
          }),
        ),
      ],
      integrations: [integration()],
    });
    render(<CloudModelsTab />);
    fireEvent.click(screen.getByRole("button", { name: "Models" }));
    expect(screen.getByTitle("GPT-5").textContent).toBe("gpt-5");
    expect(screen.getByText("1 more model (embeddings, images, speech…) listed but not offered for chat.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add key" }));
    const fields = within(screen.getByRole("dialog", { name: "OpenRouter settings" })).getAllByRole("textbox", { hidden: true });
    const key = screen.getByLabelText("API key");
    expect(document.activeElement).toBe(key);
    expect(key.compareDocumentPosition(fields[0]!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});
