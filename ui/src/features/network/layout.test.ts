import { afterEach, describe, expect, it, vi } from "vitest";
import { readCapability, readNode, type Node } from "@/agent/api/fleet";
import { readDirectoryModel } from "@/agent/api/catalog";
import {
  cutText,
  deviceEntries,
  deviceKind,
  layoutNetworkMap,
  linkBetween,
  offlineText,
  readNetworkView,
  servedOn,
  servingByHost,
  servingOn,
  storeNetworkView,
  type DeviceEntry,
} from "./layout";

const node = (hostname: string, over: Record<string, unknown> = {}): Node => readNode({ hostname, online: true, ...over });
const entry = (hostname: string, group = "Mine", over: Record<string, unknown> = {}): DeviceEntry => ({
  node: node(hostname, over),
  group,
  serving: "",
});
const at = (entries: DeviceEntry[]) =>
  layoutNetworkMap(entries).placed.map((p) => [p.node.hostname, Number(p.x.toFixed(2)), Number(p.y.toFixed(2))]);

describe("layoutNetworkMap", () => {
  it.each([
    ["nothing", [], []],
    ["only this device", [entry("here", "Mine", { thisDevice: true })], [["here", 400, 270]]],
    ["one other device", [entry("here", "Mine", { thisDevice: true }), entry("a")], [["here", 400, 270], ["a", 400, 75]]],
    [
      "three in one group",
      [entry("here", "Mine", { thisDevice: true }), entry("a"), entry("b"), entry("c")],
      [["here", 400, 270], ["a", 400, 75], ["b", 659.81, 367.5], ["c", 140.19, 367.5]],
    ],
    [
      "two groups, regrouped in order of first appearance",
      [entry("here", "Mine", { thisDevice: true }), entry("a"), entry("lab", "Lab"), entry("b")],
      [["here", 400, 270], ["a", 576.34, 112.24], ["b", 685.32, 330.26], ["lab", 114.68, 330.26]],
    ],
    ["no device marked as this one: the first takes the centre", [entry("first"), entry("second")], [["first", 400, 270], ["second", 400, 75]]],
  ])("%s", (_name, entries, expected) => {
    expect(at(entries)).toEqual(expected);
  });

  it("labels several groups at their mean direction, anchored by side", () => {
    const { labels } = layoutNetworkMap([entry("here", "Mine", { thisDevice: true }), entry("a"), entry("b"), entry("lab", "Lab")]);
    expect(labels).toEqual([
      { group: "Mine", x: 723.36, y: 190.58, anchor: "start" },
      { group: "Lab", x: 76.64, y: 349.42, anchor: "end" },
    ]);
    expect(layoutNetworkMap([entry("here"), entry("a")]).labels).toEqual([]);
  });

  it("alternates a crowded map between an inner and an outer ellipse and keeps labels inside the view", () => {
    const others = Array.from({ length: 13 }, (_, i) => entry(`d${String(i).padStart(2, "0")}`, i < 7 ? "Mine" : "Lab"));
    const { placed, labels } = layoutNetworkMap([entry("here", "Mine", { thisDevice: true }), ...others]);
    const scales = placed.slice(1).map((p) => Math.hypot((p.x - 400) / 300, (p.y - 270) / 195));
    scales.forEach((scale, k) => expect(scale).toBeCloseTo(k % 2 === 1 ? 1.22 : 0.82, 2));
    expect(labels).toHaveLength(2);
    for (const label of labels) {
      expect(label.x).toBeGreaterThanOrEqual(8);
      expect(label.x).toBeLessThanOrEqual(792);
      expect(label.y).toBeGreaterThanOrEqual(14);
      expect(label.y).toBeLessThanOrEqual(554);
    }
    // Pushed out by 1.22 horizontally: further than an uncrowded label could reach.
    expect(Math.abs(labels[0]!.x - 400)).toBeGreaterThan(340);
  });
});

describe("linkBetween", () => {
  // This device's square is 60 wide, another's 52; the name and status take 42 below a square.
  const here = { ...entry("here", "Mine", { thisDevice: true }), x: 400, y: 270 };
  const other = (x: number, y: number) => ({ ...entry("other"), x, y });

  it.each([
    ["above: from this square's top to below the other's name", other(400, 75), { x1: 400, y1: 240, x2: 400, y2: 143 }],
    ["below: from below this device's name to the other's square", other(400, 465), { x1: 400, y1: 342, x2: 400, y2: 439 }],
    ["beside: between the squares' sides", other(700, 270), { x1: 430, y1: 270, x2: 674, y2: 270 }],
    ["too close: no room for a line", other(400, 180), null],
  ])("%s", (_name, device, link) => {
    expect(linkBetween(here, device)).toEqual(link);
  });
});

describe("deviceKind", () => {
  it.each([
    ["Pixel-7", "phone"],
    ["dev-mbp-2", "laptop"],
    ["my-MBA", "laptop"],
    ["raspberrypi", "server"],
    ["canasta", "server"],
    ["workstation", "desktop"],
    ["iPhone de Zoë", "phone"],
  ])("%s is a %s", (hostname, kind) => {
    expect(deviceKind(hostname)).toBe(kind);
  });
});

describe("offlineText", () => {
  const now = Date.parse("2025-06-01T12:00:00Z");
  const minutesAgo = (m: number) => new Date(now - m * 60_000).toISOString();
  it.each([
    [undefined, "offline"],
    ["yesterday-ish", "offline"],
    [minutesAgo(0.4), "offline · last seen just now"],
    [minutesAgo(59), "offline · last seen 59 min ago"],
    [minutesAgo(89), "offline · last seen 1 h ago"],
    [minutesAgo(90), "offline · last seen 2 h ago"],
    [minutesAgo(1410), "offline · last seen 1 day ago"],
    [minutesAgo(3 * 1440), "offline · last seen 3 days ago"],
  ])("last seen %s", (lastSeen, text) => {
    expect(offlineText({ lastSeen }, now)).toBe(text);
  });
});

describe("servingOn and deviceEntries", () => {
  const capabilities = [
    readCapability({ node: "studio", identifier: "library/qwen3:8b", modality: "chat", state: "serving" }),
    readCapability({ node: "studio", identifier: "flux-schnell", modality: "image" }),
    readCapability({ node: "studio", identifier: "idle", modality: "chat", state: "installed" }),
    readCapability({ node: "laptop", identifier: "whisper", modality: "speechToText", state: "serving" }),
  ];
  const models = [
    readDirectoryModel({ name: "d1", node: "studio", model: "library/qwen3:8b", runtimeDisplayName: "Ollama" }),
    readDirectoryModel({ name: "d2", node: "studio", model: "lmstudio/gemma-3", runtime: "lmstudio", runtimeDisplayName: "LM Studio" }),
    readDirectoryModel({ name: "d3", node: "studio", model: "openai/gpt-5", cloud: true }),
    readDirectoryModel({ name: "d4", node: "studio", model: "x/stopped", state: "stopped" }),
  ];

  it("lists serving capabilities, then directory models not counted already", () => {
    expect(servingOn("studio", capabilities, models).map((i) => [i.key, i.label, i.runtime, i.capability !== null])).toEqual([
      ["library/qwen3:8b", "qwen3:8b", "", true],
      ["flux-schnell", "flux-schnell", "", true],
      ["d2", "gemma-3", "LM Studio", false],
    ]);
  });

  it("sorts this device first, then online, then by name, and sums up what each serves", () => {
    const nodes = [
      node("zeta", { online: false }),
      node("laptop"),
      node("alpha", { online: false, badge: "Lab" }),
      node("studio", { thisDevice: true }),
      node("phone"),
    ];
    expect(deviceEntries(nodes, capabilities, models).map((e) => [e.node.hostname, e.group, e.serving])).toEqual([
      ["studio", "Mine", "3 models"],
      ["laptop", "Mine", "whisper"],
      ["phone", "Mine", ""],
      ["alpha", "Lab", ""],
      ["zeta", "Mine", ""],
    ]);
  });
});

describe("many devices", () => {
  // Devices, capabilities and directory models as a large fleet sends them: several per host,
  // some not serving, some directory models repeating a capability of their host.
  function fleet(hosts: number) {
    const names = Array.from({ length: hosts }, (_, i) => `host-${(i * 7919) % hosts}`);
    const capabilities = names.flatMap((host, i) => [
      readCapability({ node: host, identifier: `library/model-${i % 13}`, modality: "chat", ...(i % 5 === 0 ? { state: "installed" } : {}) }),
      ...(i % 3 === 0 ? [readCapability({ node: host, identifier: `flux-${i % 4}`, modality: "image", state: "serving" })] : []),
    ]);
    const models = names.flatMap((host, i) => [
      readDirectoryModel({ name: `d${i}`, node: host, model: `library/model-${i % 13}`, state: "serving", runtimeDisplayName: "Ollama" }),
      readDirectoryModel({ name: `e${i}`, node: host, model: `lmstudio/gemma-${i % 7}`, state: i % 4 === 0 ? "stopped" : "serving", cloud: i % 9 === 0 }),
    ]);
    return { nodes: names.map((host, i) => node(host, { online: i % 2 === 0, thisDevice: i === 3 })), capabilities, models };
  }

  /** The array, counting every element the code reads from it. */
  function counted<T>(items: T[], reads: { count: number }): T[] {
    return new Proxy(items, {
      get(target, key, receiver) {
        if (typeof key === "string" && /^\d+$/.test(key)) reads.count += 1;
        return Reflect.get(target, key, receiver) as unknown;
      },
    });
  }

  it("serves each host what servingOn gives it, from one index", () => {
    const { nodes, capabilities, models } = fleet(300);
    const index = servingByHost(capabilities, models);
    for (const { hostname } of [...nodes, node("nowhere")]) expect(servedOn(index, hostname)).toEqual(servingOn(hostname, capabilities, models));
  });

  it("summarises every device reading each capability and model a bounded number of times", () => {
    const { nodes, capabilities, models } = fleet(3000);
    const reads = { count: 0 };
    const entries = deviceEntries(nodes, counted(capabilities, reads), counted(models, reads));
    expect(entries).toHaveLength(3000);
    expect(entries[0]!.node.thisDevice).toBe(true);
    expect(reads.count).toBeLessThanOrEqual(3 * (capabilities.length + models.length));
  });
});

describe("cutText", () => {
  it.each([
    ["short", "studio", 8, "studio"],
    ["exactly the length", "12345678", 8, "12345678"],
    ["long", "a-very-long-host-name", 8, "a-very-…"],
    ["a character of two code units is never halved", "abcdef😀xyz", 8, "abcdef…"],
    ["empty", "", 8, ""],
  ])("%s", (_name, text, max, expected) => {
    expect(cutText(text, max)).toBe(expected);
    expect(cutText(text, max).length).toBeLessThanOrEqual(max);
  });

  it("cuts 100,000 characters to the length asked for", () => {
    expect(cutText("x".repeat(100_000), 32)).toBe(`${"x".repeat(31)}…`);
  });
});

describe("the chosen view in storage", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["list", "list"],
    ["map", "map"],
    ["List", "map"],
    [null, "map"],
  ])("stored %s reads as %s", (stored, view) => {
    const storage = new Map<string, string>();
    if (stored !== null) storage.set("quillmar.network.view", stored);
    vi.stubGlobal("localStorage", { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => storage.set(k, v) });
    expect(readNetworkView()).toBe(view);
  });

  it("reads the map and ignores a failed write when storage throws", () => {
    const failing = () => {
      throw new Error("denied");
    };
    vi.stubGlobal("localStorage", { getItem: failing, setItem: failing });
    expect(readNetworkView()).toBe("map");
    expect(() => storeNetworkView("list")).not.toThrow();
  });
});
