import { describe, expect, it } from "vitest";
import { agentBaseUrl } from "../client";
import { readGatewayKey, readIntegration, readModelDirectory, readRuntime, nodeScopedPath, encodeModelPath, readDirectoryModel } from "./catalog";
import { readConversationMessage, readToolResult, readUsage } from "./chat";
import { readDownloads, readInventory, readSetup, readTelemetry, readHardwareProfile, readRunner, setupBusy } from "./local-models";
import { readArtifact, readGenerations } from "./media";
import { readSessionsOverview, readSessionPolicy, readTunnels, readFolderListing } from "./sessions";
import { readImportResult, readRegistryServer, readToolServer, readToolServerList, readTransport } from "./tool-servers";
import { readLoginState } from "./account";
import { readStartPlan } from "@/store/slices/start-flows";

const garbage: unknown[] = [undefined, null, 7, "text", [], [1, 2], { every: "thing" }];

describe("every reader survives garbage", () => {
  const readers: [string, (v: unknown) => unknown][] = [
    ["Runtime", readRuntime],
    ["ModelDirectory", readModelDirectory],
    ["GatewayKey", readGatewayKey],
    ["Integration", readIntegration],
    ["ToolResult", readToolResult],
    ["Usage", readUsage],
    ["Setup", readSetup],
    ["Downloads", readDownloads],
    ["Inventory", readInventory],
    ["Telemetry", readTelemetry],
    ["Generations", readGenerations],
    ["SessionsOverview", readSessionsOverview],
    ["Tunnels", readTunnels],
    ["FolderListing", readFolderListing],
    ["ToolServerList", readToolServerList],
    ["RegistryServer", readRegistryServer],
    ["ImportResult", readImportResult],
    ["LoginState", readLoginState],
    ["StartPlan", readStartPlan],
  ];
  it.each(readers)("%s", (_name, reader) => {
    for (const value of garbage) expect(() => reader(value)).not.toThrow();
  });
});

describe("defaults of missing and mistyped fields", () => {
  it.each([
    ["runtime class gpu reads as inference", readRuntime({ class: "gpu" }).runtimeClass, "inference"],
    ["runtime standing beta reads as supported", readRuntime({ standing: "beta" }).standing, "supported"],
    ["runtime without displayName shows its name", readRuntime({ name: "vllm" }).displayName, "vllm"],
    ["runtime without enabled is enabled", readRuntime({}).enabled, true],
    ["runtime lifecycle flags come from lifecycle", readRuntime({ canStart: true, lifecycle: { canStop: true } }).canStart, false],
    ["runtime model without state is ready", readRuntime({ modelRows: [{}] }).modelRows[0]?.state, "ready"],
    ["runtime model without kind is chat", readRuntime({ modelRows: [{}] }).modelRows[0]?.kind, "chat"],
    ["directory model defaults to chat", readDirectoryModel({}).modality, "chat"],
    ["directory model defaults to serving", readDirectoryModel({}).state, "serving"],
    ["directory model defaults to online", readDirectoryModel({ online: "yes" }).online, true],
    ["directory runtime name stands in for its display name", readDirectoryModel({ runtime: "ollama" }).runtimeDisplayName, "ollama"],
    ["integration name falls back to identifier", readIntegration({ identifier: "codex" }).displayName, "codex"],
    ["tool server origin outside the four reads custom", readToolServer({ origin: "shady" }).origin, "custom"],
    ["tool server without enabled is enabled", readToolServer({}).enabled, true],
    ["tool server without state is stopped", readToolServer({}).state, "stopped"],
    ["tool server without runtimeReady is ready", readToolServer({}).runtimeReady, true],
    ["registry server without unverified is unverified", readRegistryServer({}).unverified, true],
    ["registry server title falls back to name", readRegistryServer({ name: "io.x/y" }).title, "io.x/y"],
    ["transport type defaults to stdio", readTransport({}).type, "stdio"],
    ["gpu reading without selected is selected", readTelemetry({ gpus: [{}] }).gpus[0]?.selected, true],
    ["gpu power without a number is null", readTelemetry({ gpus: [{ powerDrawWatts: "90" }] }).gpus[0]?.powerDrawWatts, null],
    ["graphics without driverSatisfiesMinimum is satisfied", readHardwareProfile({ graphics: {} }).graphics?.driverSatisfiesMinimum, true],
    ["hardware without graphics has none", readHardwareProfile({}).graphics, null],
    ["hardware role defaults to both", readHardwareProfile({}).suggestedRole, "both"],
    ["model group without complete is complete", readInventory({ groups: [{}] }).groups[0]?.complete, true],
    ["runner without lastUsedAt has null", readRunner({ status: { lastUsedAt: "" } }).status.lastUsedAt, null],
    ["setup without engine offer has null", readSetup({ image: {} }).image.engineOffer, null],
    ["usage numbers that are not finite read 0", readUsage({ promptTokens: Infinity, totalTokens: "9" }).promptTokens, 0],
    ["tool result isError must be a flag", readToolResult({ isError: "true" }).isError, false],
    ["conversation message content must be text", readConversationMessage({ Content: 4 }).Content, ""],
    ["artifact size must be a number", readArtifact({ sizeBytes: "12" }).sizeBytes, 0],
    ["session policy approvals ask reads commands", readSessionPolicy({ approvals: "ask" }).approvals, "commands"],
  ])("%s", (_name, actual, expected) => {
    expect(actual).toEqual(expected);
  });

  it("reads an apiKey setting's secret as set without its value", () => {
    const runtime = readRuntime({ settings: [{ key: "apiKey", value: { set: true } }, { key: "port", value: 11434 }] });
    expect(runtime.apiKeySet).toBe(true);
    expect(runtime.settings.map((s) => [s.key, s.value, s.set])).toEqual([
      ["apiKey", null, true],
      ["port", 11434, false],
    ]);
  });

  it("keeps only the known gateway key scopes", () => {
    expect(readGatewayKey({ scopes: ["models", "admin", 3, "fleet"] }).scopes).toEqual(["models", "fleet"]);
  });

  it("offers the agent's own gateway addresses when the directory names none", () => {
    expect(readModelDirectory({}).gateway).toEqual({ openAiBaseUrl: `${agentBaseUrl}/v1`, anthropicBaseUrl: agentBaseUrl });
  });

  it("reads optional usage numbers only when finite", () => {
    expect(readUsage({ totalTokens: 5, tokensPerSecond: 12.5, contextTokens: NaN })).toEqual({
      promptTokens: 0,
      completionTokens: 0,
      totalTokens: 5,
      tokensPerSecond: 12.5,
    });
  });

  it("reads sessions with their device's defaults", () => {
    const overview = readSessionsOverview({
      policy: { maximumSessions: 0, anyFolder: "yes", guestAccount: "" },
      devices: [{ node: "laptop", sessions: [{ identifier: "s1" }, { identifier: "s2", node: "desk", kind: "agent", awaitingInput: true }] }],
    });
    expect(overview.policy).not.toHaveProperty("maximumSessions");
    expect(overview.policy).not.toHaveProperty("anyFolder");
    expect(overview.policy).not.toHaveProperty("guestAccount");
    const device = overview.devices[0];
    expect(device?.approvalsAllowed).toEqual(["everything", "commands"]);
    expect(device?.sessions.map((s) => [s.node, s.kind, s.needsYou])).toEqual([
      ["laptop", "terminal", false],
      ["desk", "agent", true],
    ]);
  });

  it("reads a transport's secrets as presence flags only", () => {
    const transport = readTransport({ environment: { TOKEN: { set: true }, EMPTY: { set: false }, ODD: "raw" }, headers: [] });
    expect(transport.environment).toEqual({ TOKEN: true, EMPTY: false, ODD: false });
    expect(transport.headers).toEqual({});
  });

  it("reads refusals of an import as texts", () => {
    expect(readImportResult({ refused: { a: "no licence", b: 4 } }).refused).toEqual({ a: "no licence", b: "" });
  });

  it("accepts capitalised plan entry keys", () => {
    const plan = readStartPlan({ displaces: [{ Modality: "image", Name: "SDXL", Gigabytes: 7 }, { modality: "voice", Name: "x" }] });
    expect(plan.displaces).toEqual([
      { modality: "image", name: "SDXL", gigabytes: 7 },
      { modality: "voice", name: "x", gigabytes: 0 },
    ]);
  });

  it("drops downloads' setup entries into a map and judges busyness", () => {
    const downloads = readDownloads({
      setups: { image: { phase: "model" }, voice: { phase: "ready" } },
      downloadJobs: [
        { modality: "music", phase: "canceled" },
        { modality: "video", phase: "downloading" },
      ],
    });
    expect(["image", "voice", "music", "video", "chat"].map((m) => setupBusy(downloads, m))).toEqual([true, false, false, true, false]);
    expect(setupBusy(null, "image")).toBe(false);
  });
});

describe("paths", () => {
  it.each([
    ["", "/api/providers/ollama/models/unload", "/api/providers/ollama/models/unload"],
    ["my box", "/api/providers/ollama/models/unload", "/api/nodes/my%20box/providers/ollama/models/unload"],
  ])("nodeScopedPath(%j, %j)", (node, path, expected) => {
    expect(nodeScopedPath(node, path)).toBe(expected);
  });

  it.each([
    ["library/name:tag", "library/name%3Atag"],
    ["plain", "plain"],
  ])("encodeModelPath(%j)", (model, expected) => {
    expect(encodeModelPath(model)).toBe(expected);
  });

  it("refuses a model name that climbs out of its path", () => {
    expect(() => encodeModelPath("library/../../reset")).toThrow();
  });
});
