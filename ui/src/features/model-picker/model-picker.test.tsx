// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { readAgentStatus, readCapability, type Capability } from "@/agent/api/fleet";
import { readRunner } from "@/agent/api/local-models";
import { resetControlToken } from "@/agent/client";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore, useAppStore } from "@/store";
import { readStartPlan, type StartFlow } from "@/store/slices/start-flows";
import { capabilityTitle, ModelPicker, ModelRow, NoModelServing, StartFlowBanner, startableNote, StopServingButton } from "./index";

const image = (extra: Record<string, unknown> = {}): Capability =>
  readCapability({
    node: "studio",
    identifier: "stabilityai/sdxl-turbo",
    kind: "CAPABILITY_KIND_IMAGE_GENERATION",
    modality: "image",
    state: "serving",
    ...extra,
  });

beforeEach(() => {
  resetAppStore();
  resetControlToken();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const trigger = () => screen.getByRole("button", { expanded: false });

describe("capability texts", () => {
  it.each([
    [{ displayName: "SDXL Turbo" }, "SDXL Turbo"],
    [{ displayName: "" }, "sdxl-turbo"],
    [{ identifier: "plain" }, "plain"],
  ])("title of %o is %s", (extra, title) => {
    expect(capabilityTitle(image(extra))).toBe(title);
  });

  it.each([
    [{ startSeconds: 12 }, "on disk · starts in about 12 s"],
    [{ startSeconds: 0 }, "on disk · a start away"],
    [
      { startSeconds: 0, provenance: "receipt" },
      "on disk · a start away · no longer in the catalog · described by its install receipt · still yours, still starts",
    ],
    [{ startSeconds: 3, provenance: "file" }, "on disk · starts in about 3 s · described by its own file header · no download, no quality rating"],
  ])("note of %o", (extra, note) => {
    expect(startableNote(image(extra))).toBe(note);
  });
});

describe("ModelPicker", () => {
  function renderPicker(props: Partial<Parameters<typeof ModelPicker>[0]> = {}) {
    const calls = { open: vi.fn(), select: vi.fn(), start: vi.fn() };
    render(
      <ModelPicker
        selected={null}
        available={[]}
        emptyLabel="no image model on your fleet"
        onOpen={calls.open}
        onSelect={calls.select}
        onStart={calls.start}
        {...props}
      />,
    );
    return calls;
  }

  it("with nothing serving and nothing installed shows the faint empty label and opens nothing", () => {
    const calls = renderPicker({ startable: [image({ state: "available" }), image({ identifier: "x/y", state: "unsupported" })] });
    const button = trigger();
    expect(button.textContent).toBe("no image model on your fleet▾");
    expect((button.firstElementChild as HTMLElement).style.color).toBe("var(--text-faint)");
    fireEvent.click(button);
    expect(calls.open).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(button.getAttribute("aria-expanded")).toBe("false");
  });

  it("with nothing serving offers only the installed models under one divider", () => {
    const first = image({ identifier: "a/one", displayName: "One", state: "installed", startSeconds: 20 });
    const second = image({ node: "laptop", identifier: "b/two", state: "installed", specialty: "coding" });
    const calls = renderPicker({
      startable: [first, image({ identifier: "c/remote", state: "available" }), second, image({ identifier: "d/no", state: "unsupported" })],
    });
    expect(trigger().textContent).toBe("Choose a model to start▾");
    fireEvent.click(trigger());
    const menu = screen.getByRole("menu");
    expect(menu.querySelector(".menu-divider")?.textContent).toBe("Nothing serving — start one");
    const items = within(menu).getAllByRole("menuitem");
    expect(items.map((i) => i.textContent)).toEqual([
      "studioOneon disk · starts in about 20 s",
      "laptoptwocode modelon disk · a start away",
    ]);
    fireEvent.click(items[1]!);
    expect(calls.start).toHaveBeenCalledWith(second);
    expect(calls.select).not.toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("lists serving models before the installed ones and selects one", () => {
    const serving = image({ specialty: "anime" });
    const calls = renderPicker({ available: [serving], startable: [image({ identifier: "z/local", state: "installed" })] });
    expect(trigger().textContent).toBe("Choose a model▾");
    fireEvent.click(trigger());
    const menu = screen.getByRole("menu");
    expect(menu.querySelector(".menu-divider")?.textContent).toBe("On your devices, not serving — start one");
    const [first] = within(menu).getAllByRole("menuitem");
    expect(first!.textContent).toBe("studioImagesanimesdxl-turbo");
    fireEvent.click(first!);
    expect(calls.select).toHaveBeenCalledWith(serving);
    expect(calls.open).toHaveBeenCalledTimes(1);
  });

  it("shows the selection in its trigger and closes on an outside press or on Escape, focusing the trigger", () => {
    const selected = image({ node: "laptop" });
    render(
      <div>
        <button type="button">elsewhere</button>
        <ModelPicker selected={selected} available={[selected]} emptyLabel="none" onOpen={() => {}} onSelect={() => {}} onStart={() => {}} />
      </div>,
    );
    const button = screen.getByRole("button", { name: /sdxl-turbo/ });
    expect(button.textContent).toBe("laptopImagessdxl-turbo▾");
    fireEvent.click(button);
    fireEvent.mouseDown(screen.getByRole("menuitem"));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.mouseDown(screen.getByRole("button", { name: "elsewhere" }));
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(button);
    screen.getByRole("button", { name: "elsewhere" }).focus();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});

describe("the picker's menu from the keyboard", () => {
  const one = image({ identifier: "a/one" });
  const two = image({ identifier: "b/two" });
  const three = image({ identifier: "c/three", state: "installed" });

  function renderMenu() {
    const calls = { select: vi.fn(), start: vi.fn() };
    render(
      <div>
        <ModelPicker selected={null} available={[one, two]} startable={[three]} emptyLabel="none" onOpen={() => {}} onSelect={calls.select} onStart={calls.start} />
        <button type="button">after</button>
      </div>,
    );
    return calls;
  }
  const focused = () => (document.activeElement as HTMLElement).textContent ?? "";
  const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });

  it.each([
    ["the arrow keys step through every item, across the divider, and stop at the ends", ["ArrowDown", "ArrowDown", "ArrowDown"], "studiothreeon disk · a start away"],
    ["ArrowUp at the first item stays there", ["ArrowUp"], "studioImagesone"],
    ["End goes to the last item and Home back to the first", ["End", "Home", "ArrowDown"], "studioImagestwo"],
  ])("%s", (_name, keys, last) => {
    renderMenu();
    trigger().focus();
    fireEvent.click(trigger());
    expect(focused()).toBe("studioImagesone");
    for (const key of keys) press(key);
    expect(focused()).toBe(last);
  });

  it("opens from the trigger's arrow keys at either end, and every item takes no Tab stop of its own", () => {
    renderMenu();
    trigger().focus();
    press("ArrowUp");
    expect(focused()).toBe("studiothreeon disk · a start away");
    expect(screen.getAllByRole("menuitem").every((item) => item.tabIndex === -1)).toBe(true);
    press("Escape");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger());
    press("ArrowDown");
    expect(focused()).toBe("studioImagesone");
    expect(screen.getByRole("button", { name: "Choose a model" }).getAttribute("aria-controls")).toBe(screen.getByRole("menu").id);
  });

  it("gives the focus back to the trigger when an item is chosen or Tab leaves the menu", () => {
    const calls = renderMenu();
    trigger().focus();
    press("ArrowDown");
    press("End");
    fireEvent.click(document.activeElement!);
    expect(calls.start).toHaveBeenCalledWith(three);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger());

    press("ArrowDown");
    press("Tab");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger());
  });

  it("names the group of models that can be started by its divider", () => {
    renderMenu();
    fireEvent.click(trigger());
    const group = screen.getByRole("group", { name: "On your devices, not serving — start one" });
    expect(within(group).getAllByRole("menuitem")).toHaveLength(1);
  });
});

describe("a picker with thousands of models", () => {
  // jsdom lays nothing out: every row is 36 px high and the menu shows 420 px.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(36);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.getAttribute("role") === "menu" ? 420 : 36;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it("draws the rows near the visible part, and the keyboard still reaches both ends", async () => {
    const many = Array.from({ length: 2_000 }, (_, i) => image({ identifier: `family/model-${i}` }));
    const installed = image({ identifier: "z/last-one", state: "installed" });
    render(<ModelPicker selected={null} available={many} startable={[installed]} emptyLabel="none" onOpen={() => {}} onSelect={() => {}} onStart={() => {}} />);
    fireEvent.click(trigger());
    await act(async () => new Promise((r) => setTimeout(r, 100)));
    const drawn = () => screen.getAllByRole("menuitem");
    expect(drawn().length).toBeLessThan(60);
    expect(document.activeElement?.textContent).toBe("studioImagesmodel-0");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("studioImagesmodel-1");

    const menu = screen.getByRole("menu");
    Object.defineProperty(menu, "scrollHeight", { configurable: true, get: () => 2_002 * 36 });
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "End" });
      menu.dispatchEvent(new Event("scroll"));
      await new Promise((r) => setTimeout(r, 100));
    });
    expect(document.activeElement?.textContent).toBe("studiolast-oneon disk · a start away");
    expect(menu.textContent).toContain("On your devices, not serving — start one");
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "Home" });
      menu.dispatchEvent(new Event("scroll"));
      await new Promise((r) => setTimeout(r, 100));
    });
    expect(document.activeElement?.textContent).toBe("studioImagesmodel-0");
  });
});

describe("StopServingButton", () => {
  const setLocal = () =>
    useAppStore.setState({
      status: readAgentStatus({ enrolled: true, hostname: "studio" }),
      runners: [readRunner({ modality: "image", status: { state: "running", inFlight: 2 } })],
    });

  it("shows nothing without a capability or for one that cannot stop", () => {
    const { container, rerender } = render(<StopServingButton capability={null} modality="image" />);
    expect(container.textContent).toBe("");
    rerender(<StopServingButton capability={image({ canStop: false })} modality="image" />);
    expect(container.textContent).toBe("");
  });

  it("shows this device's runner activity, and none for another device", () => {
    setLocal();
    const { rerender } = render(<StopServingButton capability={image()} modality="image" />);
    const button = screen.getByRole("button", { name: "Stop serving" });
    expect(button.title).toBe("in use now (2 in flight)");
    expect(screen.getByText("in use now (2 in flight)")).toBeTruthy();
    rerender(<StopServingButton capability={image({ node: "laptop" })} modality="image" />);
    expect(screen.queryByText("in use now (2 in flight)")).toBeNull();
  });

  it("stops on the capability's device, keeps a failure until the next click and forgets stopping on a new selection", async () => {
    setLocal();
    // The refreshes that follow a stop read the runner back as it is.
    const agent = mockAgent({
      "POST /api/nodes/laptop/runners/image/stop": new Error(""),
      "GET /api/runners": { runners: [{ modality: "image", status: { state: "running", inFlight: 2 } }] },
    });
    let release!: (r: Response) => void;
    agent.route("POST /api/runners/image/stop", () => new Promise<Response>((r) => (release = r)));
    const { rerender } = render(<StopServingButton capability={image({ node: "laptop" })} modality="image" />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop serving" })));
    const failure = await screen.findByText("could not stop serving on laptop");
    expect(failure.style.color).toBe("var(--red)");

    rerender(<StopServingButton capability={image()} modality="image" />);
    expect(screen.getByText("could not stop serving on laptop")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop serving" })));
    expect(screen.getByRole("button", { name: "Stopping…" })).toBeTruthy();
    expect(screen.queryByText("could not stop serving on laptop")).toBeNull();
    expect(screen.getByText("in use now (2 in flight)")).toBeTruthy();
    // A second click while stopping sends nothing more.
    fireEvent.click(screen.getByRole("button", { name: "Stopping…" }));
    expect(agent.paths().filter((p) => p === "POST /api/runners/image/stop")).toHaveLength(1);

    rerender(<StopServingButton capability={image({ identifier: "other/model" })} modality="image" />);
    expect(screen.getByRole("button", { name: "Stop serving" })).toBeTruthy();
    // Going back to the model whose stop still runs shows it as the selection change left it.
    rerender(<StopServingButton capability={image()} modality="image" />);
    expect(screen.getByRole("button", { name: "Stop serving" })).toBeTruthy();
    await act(async () => release(json({})));
    expect(screen.getByRole("button", { name: "Stop serving" })).toBeTruthy();
  });

  it("ends only the stopping state of the stop that finished", async () => {
    setLocal();
    const releases: ((r: Response) => void)[] = [];
    const agent = mockAgent({ "GET /api/runners": { runners: [{ modality: "image", status: { state: "running", inFlight: 2 } }] } });
    agent.route("POST /api/runners/image/stop", () => new Promise<Response>((r) => releases.push(r)));
    const { rerender } = render(<StopServingButton capability={image()} modality="image" />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop serving" })));
    rerender(<StopServingButton capability={image({ identifier: "other/model" })} modality="image" />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop serving" })));
    expect(screen.getByRole("button", { name: "Stopping…" })).toBeTruthy();
    await act(async () => releases[0]!(json({})));
    expect(screen.getByRole("button", { name: "Stopping…" })).toBeTruthy();
    await act(async () => releases[1]!(json({})));
    expect(screen.getByRole("button", { name: "Stop serving" })).toBeTruthy();
  });
});

describe("StartFlowBanner", () => {
  const target = image({ displayName: "SDXL Turbo", node: "laptop" });
  const plan = (extra: Record<string, unknown>) => readStartPlan({ fits: false, ...extra });
  const actions = () => {
    const spies = { confirmStart: vi.fn(async () => {}), dismissStart: vi.fn(), stopAndReplan: vi.fn(async () => {}) };
    useAppStore.setState(spies);
    return spies;
  };
  const show = (flow: Omit<StartFlow, "target" | "run"> & { phase: StartFlow["phase"] }) => {
    useAppStore.setState({ startFlows: { image: { target, run: 1, ...flow } as StartFlow } });
    return render(<StartFlowBanner modality="image" />);
  };
  const buttons = () => screen.queryAllByRole("button").map((b) => b.textContent);

  it.each([
    [{ phase: "planning" }, "planning SDXL Turbo on laptop…", []],
    [
      { phase: "confirm", prognosis: plan({ fits: true }), costs: ["downloads 6.9 GB", "takes about 4 min", "stops qwen3 (Chat)"] },
      "Start SDXL Turbo on laptop?This downloads 6.9 GB, takes about 4 min, stops qwen3 (Chat).",
      ["Start", "Never mind"],
    ],
    [
      { phase: "refused", prognosis: plan({ refusal: "", summary: "needs 9 GB, 4 GB free" }), stopping: null, stopFailure: null },
      "It will not fit yetneeds 9 GB, 4 GB free",
      ["Never mind"],
    ],
    [{ phase: "starting", note: "downloading the engine — 40%" }, "SDXL Turbo on laptop — downloading the engine — 40%", ["Hide"]],
    [{ phase: "failed", reason: "laptop refused the start" }, "The start failedlaptop refused the start", ["Dismiss"]],
  ] as const)("%o", (flow, text, labels) => {
    const spies = actions();
    show(flow as never);
    const banner = screen.getByRole("status", { name: "Model start" });
    expect(banner.textContent).toBe(text + labels.join(""));
    for (const label of labels) fireEvent.click(screen.getByRole("button", { name: label }));
    expect(spies.confirmStart.mock.calls).toEqual(labels.includes("Start" as never) ? [["image"]] : []);
    expect(spies.dismissStart.mock.calls.length).toBe(labels.filter((l) => l !== "Start").length);
  });

  it("shows nothing without a flow for its modality", () => {
    useAppStore.setState({ startFlows: { chat: { phase: "planning", target, run: 1 } } });
    const { container } = render(<StartFlowBanner modality="image" />);
    expect(container.textContent).toBe("");
  });

  it("lists the blockers of a refused plan and, while one stops, disables every stop button", () => {
    const spies = actions();
    const refused = plan({
      refusal: "not enough graphics memory",
      stopFirst: [
        { modality: "chat", name: "qwen3:32b", gigabytes: 19.04 },
        { Modality: "music", Name: "ace-step", Gigabytes: 7 },
      ],
    });
    const { rerender } = show({ phase: "refused", prognosis: refused, stopping: null, stopFailure: "could not stop serving on laptop" } as never);
    expect(screen.getByText("Running on laptop")).toBeTruthy();
    expect(screen.getByText("Chat · 19.0 GB")).toBeTruthy();
    expect(screen.getByText("Music · 7.0 GB")).toBeTruthy();
    expect(screen.getByText("could not stop serving on laptop").style.color).toBe("var(--red)");
    fireEvent.click(screen.getAllByRole("button", { name: "Stop" })[1]!);
    expect(spies.stopAndReplan).toHaveBeenCalledWith("image", { modality: "music", name: "ace-step", gigabytes: 7 });

    act(() =>
      useAppStore.setState({ startFlows: { image: { phase: "refused", target, run: 1, prognosis: refused, stopping: "music", stopFailure: null } } }),
    );
    rerender(<StartFlowBanner modality="image" />);
    expect(buttons()).toEqual(["Stop", "Stopping…", "Never mind"]);
    expect(screen.getByRole("button", { name: "Stop" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Stopping…" }).hasAttribute("disabled")).toBe(true);
    expect(screen.queryByText("could not stop serving on laptop")).toBeNull();
  });
});

describe("ModelRow", () => {
  it("loads the startable models, offers this modality's installed ones and plans a start on the chosen device", async () => {
    useAppStore.setState({ status: readAgentStatus({ enrolled: true, hostname: "studio" }) });
    const agent = mockAgent({
      "GET /api/capabilities?state=all": {
        capabilities: [
          { node: "laptop", identifier: "a/flux", kind: "CAPABILITY_KIND_IMAGE_GENERATION", modality: "image", state: "installed", displayName: "Flux" },
          { node: "studio", identifier: "a/whisper", kind: "CAPABILITY_KIND_SPEECH_TO_TEXT", modality: "speechToText", state: "installed" },
        ],
      },
      "POST /api/nodes/laptop/setup/image/plan": { fits: false, refusal: "busy" },
    });
    render(<ModelRow selected={null} available={[]} emptyLabel="no image model on your fleet" slot="image" modality="image" />);
    await screen.findByText("Choose a model to start");
    fireEvent.click(trigger());
    const items = screen.getAllByRole("menuitem");
    expect(items).toHaveLength(1);
    await act(async () => fireEvent.click(items[0]!));
    expect(agent.bodyOf("POST /api/nodes/laptop/setup/image/plan")).toEqual({ model: "a/flux" });
    await screen.findByText("It will not fit yet");
  });

  it("puts a chosen serving model into its slot", () => {
    const first = image();
    const second = image({ node: "laptop" });
    mockAgent({});
    render(<ModelRow selected={first} available={[first, second]} emptyLabel="none" slot="image" modality="image" />);
    fireEvent.click(trigger());
    fireEvent.click(screen.getAllByRole("menuitem")[1]!);
    expect(useAppStore.getState().image.selected).toBe(second);
  });
});

describe("NoModelServing", () => {
  it("opens the models page", () => {
    render(<NoModelServing title="No chat model is serving" />);
    expect(screen.getByText("Start a model from the list above, or download one in Settings › Models.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Open Models" }));
    expect(useAppStore.getState().screen).toBe("models");
  });
});
