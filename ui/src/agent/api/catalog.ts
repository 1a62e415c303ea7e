import { rememberSecret } from "@/problems/secrets";
import { agentBaseUrl, catalogRequest } from "../client";
import { subscribeChannel, type Subscription } from "../events";
import { apiPath, pathSegment, pathSegments } from "../path";
import {
  isObject,
  listUnder,
  readFlag,
  readList,
  readNumber,
  readObject,
  readOptional,
  readText,
  readTexts,
} from "../read";

export interface InstallPlan {
  manager: string;
  steps: { display: string; found: boolean }[];
  command: string;
  available: boolean;
  vendorUrl: string;
  refusal: string;
}

export interface InstallJob {
  phase: string;
  command: string;
  step: number;
  stepCount: number;
  outputTail: string;
  failureReason: string;
}

export interface RuntimeDialect {
  name: string;
  pathPrefix: string;
  minimumVersion: string;
  available: boolean | null;
}

export interface RuntimeSetting {
  key: string;
  type: string;
  label: string;
  defaultValue: string;
  required: boolean;
  hint: string;
  value: string | number | null;
  set: boolean;
}

export interface RuntimeModel {
  name: string;
  state: string;
  kind: string;
  traits: string[];
  contextLength: number;
  sizeBytes: number;
  quantization: string;
  format: string;
  parameters: string;
  displayName: string;
  remote: boolean;
  memoryBytes: number;
  loadedContextLength: number;
  expiresAt: string;
}

export interface Pull {
  model: string;
  phase: string;
  completedBytes: number;
  totalBytes: number;
  percent: number;
  status: string;
  error: string;
  canCancel: boolean;
}

export type RuntimeStanding = "pushed" | "supported" | "fallback";
export type RuntimeClass = "inference" | "studio" | "cloud";

export interface Runtime {
  name: string;
  displayName: string;
  standing: RuntimeStanding;
  runtimeClass: RuntimeClass;
  managed: boolean;
  custom: boolean;
  installed: boolean;
  reachable: boolean;
  version: string;
  models: string[];
  dialects: RuntimeDialect[];
  canStart: boolean;
  canStop: boolean;
  canPull: boolean;
  shared: boolean;
  sharingWithheld: string;
  enabled: boolean;
  baseUrl: string;
  apiKeySet: boolean;
  installPlan: InstallPlan | null;
  install: InstallJob | null;
  uiPort: number;
  sharedInterface: boolean;
  failureReason: string;
  modelRows: RuntimeModel[];
  pulls: Pull[];
  pullHint: string;
  canLoad: boolean;
  canUnload: boolean;
  canDelete: boolean;
  canCancelPulls: boolean;
  startMode: string;
  startHint: string;
  startNeedsModel: boolean;
  supervised: { model: string; state: string; failureReason: string } | null;
  latestVersion: string;
  updateHint: string;
  updateAvailable: boolean;
  settings: RuntimeSetting[];
}

export interface DirectoryModel {
  name: string;
  node: string;
  computer: string;
  runtime: string;
  runtimeDisplayName: string;
  model: string;
  modality: string;
  state: string;
  dialects: string[];
  worksWith: string[];
  thisDevice: boolean;
  online: boolean;
  residency: string;
  contextLength: number;
  sizeBytes: number;
  remote: boolean;
  cloud: boolean;
  localOnly: boolean;
}

export interface ModelDirectory {
  gateway: { openAiBaseUrl: string; anthropicBaseUrl: string };
  models: DirectoryModel[];
}

export type GatewayScope = "models" | "tools" | "fleet";

export interface GatewayKey {
  identifier: string;
  label: string;
  integration: string;
  scopes: GatewayScope[];
  defaultModel: string;
  allowedModels: string[];
  createdAt: string;
  lastUsedAt: string;
  idleExpirySeconds: number;
  revoked: boolean;
  expired: boolean;
}

export interface Integration {
  identifier: string;
  displayName: string;
  homepage: string;
  requiredDialect: string;
  installed: boolean;
  executable: string;
  install: InstallPlan | null;
  installJob: InstallJob | null;
  agentSessions: boolean;
  adapterPlan: InstallPlan | null;
  adapterJob: InstallJob | null;
  editor: { editor: string; applied: boolean; model: string; note: string } | null;
  oneTurn: boolean;
  note: string;
}

export interface LaunchPlan {
  model: string;
  shellCommand: string;
  exportLine: string;
  keyIdentifier: string;
}

export function readInstallPlan(value: unknown): InstallPlan {
  const o = readObject(value);
  return {
    manager: readText(o.manager),
    steps: readList(o.steps, (s) => ({ display: readText(readObject(s).display), found: readFlag(readObject(s).found) })),
    command: readText(o.command),
    available: readFlag(o.available),
    vendorUrl: readText(o.vendorUrl),
    refusal: readText(o.refusal),
  };
}

export function readInstallJob(value: unknown): InstallJob {
  const o = readObject(value);
  return {
    phase: readText(o.phase),
    command: readText(o.command),
    step: readNumber(o.step),
    stepCount: readNumber(o.stepCount),
    outputTail: readText(o.outputTail),
    failureReason: readText(o.failureReason),
  };
}

function readSetting(value: unknown): RuntimeSetting {
  const o = readObject(value);
  const v = o.value;
  return {
    key: readText(o.key),
    type: readText(o.type),
    label: readText(o.label),
    defaultValue: readText(o.default),
    required: readFlag(o.required),
    hint: readText(o.hint),
    value: typeof v === "string" || (typeof v === "number" && Number.isFinite(v)) ? v : null,
    set: isObject(v) ? readFlag(v.set) : false,
  };
}

function readRuntimeModel(value: unknown): RuntimeModel {
  const o = readObject(value);
  return {
    name: readText(o.name),
    state: readText(o.state, "ready"),
    kind: readText(o.kind, "chat"),
    traits: readTexts(o.traits),
    contextLength: readNumber(o.contextLength),
    sizeBytes: readNumber(o.sizeBytes),
    quantization: readText(o.quantization),
    format: readText(o.format),
    parameters: readText(o.parameters),
    displayName: readText(o.displayName),
    remote: readFlag(o.remote),
    memoryBytes: readNumber(o.memoryBytes),
    loadedContextLength: readNumber(o.loadedContextLength),
    expiresAt: readText(o.expiresAt),
  };
}

export function readPull(value: unknown): Pull {
  const o = readObject(value);
  return {
    model: readText(o.model),
    phase: readText(o.phase),
    completedBytes: readNumber(o.completedBytes),
    totalBytes: readNumber(o.totalBytes),
    percent: readNumber(o.percent),
    status: readText(o.status),
    error: readText(o.error),
    canCancel: readFlag(o.canCancel),
  };
}

export function readRuntime(value: unknown): Runtime {
  const o = readObject(value);
  const life = readObject(o.lifecycle);
  const name = readText(o.name);
  const standing = o.standing === "pushed" || o.standing === "fallback" ? o.standing : "supported";
  const runtimeClass = o.class === "studio" || o.class === "cloud" ? o.class : "inference";
  const settings = readList(o.settings, readSetting);
  const supervised = o.supervised;
  return {
    name,
    displayName: readText(o.displayName) || name,
    standing,
    runtimeClass,
    managed: readFlag(o.managed),
    custom: readFlag(o.custom),
    installed: readFlag(o.installed),
    reachable: readFlag(o.reachable),
    version: readText(o.version),
    models: readTexts(o.models),
    dialects: readList(o.dialects, (d) => {
      const r = readObject(d);
      return {
        name: readText(r.name),
        pathPrefix: readText(r.pathPrefix),
        minimumVersion: readText(r.minimumVersion),
        available: typeof r.available === "boolean" ? r.available : null,
      };
    }),
    canStart: readFlag(life.canStart),
    canStop: readFlag(life.canStop),
    canPull: readFlag(life.canPull),
    shared: readFlag(o.shared),
    sharingWithheld: readText(o.sharingWithheld),
    enabled: readFlag(o.enabled, true),
    baseUrl: readText(o.baseUrl),
    apiKeySet: settings.find((s) => s.key === "apiKey")?.set ?? false,
    installPlan: readOptional(o.installPlan, readInstallPlan),
    install: readOptional(o.install, readInstallJob),
    uiPort: readNumber(o.uiPort),
    sharedInterface: readFlag(o.sharedInterface),
    failureReason: readText(o.failureReason),
    modelRows: readList(o.modelRows, readRuntimeModel),
    pulls: readList(o.pulls, readPull),
    pullHint: readText(o.pullHint),
    canLoad: readFlag(life.canLoad),
    canUnload: readFlag(life.canUnload),
    canDelete: readFlag(life.canDelete),
    canCancelPulls: readFlag(life.canCancelPulls),
    startMode: readText(life.startMode),
    startHint: readText(life.startHint),
    startNeedsModel: readFlag(life.startNeedsModel),
    supervised:
      supervised === null || supervised === undefined
        ? null
        : {
            model: readText(readObject(supervised).model),
            state: readText(readObject(supervised).state),
            failureReason: readText(readObject(supervised).failureReason),
          },
    latestVersion: readText(o.latestVersion),
    updateHint: readText(o.updateHint),
    updateAvailable: readFlag(o.updateAvailable),
    settings,
  };
}

export function readDirectoryModel(value: unknown): DirectoryModel {
  const o = readObject(value);
  const runtime = readText(o.runtime);
  return {
    name: readText(o.name),
    node: readText(o.node),
    computer: readText(o.computer),
    runtime,
    runtimeDisplayName: readText(o.runtimeDisplayName) || runtime,
    model: readText(o.model),
    modality: readText(o.modality, "chat"),
    state: readText(o.state, "serving"),
    dialects: readTexts(o.dialects),
    worksWith: readTexts(o.worksWith),
    thisDevice: readFlag(o.thisDevice),
    online: readFlag(o.online, true),
    residency: readText(o.residency),
    contextLength: readNumber(o.contextLength),
    sizeBytes: readNumber(o.sizeBytes),
    remote: readFlag(o.remote),
    cloud: readFlag(o.cloud),
    localOnly: readFlag(o.localOnly),
  };
}

export function readModelDirectory(value: unknown): ModelDirectory {
  const o = readObject(value);
  const gateway = readObject(o.gateway);
  return {
    gateway: {
      openAiBaseUrl: readText(gateway.openAiBaseUrl, agentBaseUrl + "/v1"),
      anthropicBaseUrl: readText(gateway.anthropicBaseUrl, agentBaseUrl),
    },
    models: readList(o.models, readDirectoryModel),
  };
}

const gatewayScopes: readonly string[] = ["models", "tools", "fleet"];

export function readGatewayKey(value: unknown): GatewayKey {
  const o = readObject(value);
  return {
    identifier: readText(o.identifier),
    label: readText(o.label),
    integration: readText(o.integration),
    scopes: readTexts(o.scopes).filter((s): s is GatewayScope => gatewayScopes.includes(s)),
    defaultModel: readText(o.defaultModel),
    allowedModels: readTexts(o.allowedModels),
    createdAt: readText(o.createdAt),
    lastUsedAt: readText(o.lastUsedAt),
    idleExpirySeconds: readNumber(o.idleExpirySeconds),
    revoked: readFlag(o.revoked),
    expired: readFlag(o.expired),
  };
}

export function readIntegration(value: unknown): Integration {
  const o = readObject(value);
  const identifier = readText(o.identifier);
  const editor = o.editor;
  return {
    identifier,
    displayName: readText(o.displayName) || identifier,
    homepage: readText(o.homepage),
    requiredDialect: readText(o.requiredDialect),
    installed: readFlag(o.installed),
    executable: readText(o.executable),
    install: readOptional(o.install, readInstallPlan),
    installJob: readOptional(o.installJob, readInstallJob),
    agentSessions: readFlag(o.agentSessions),
    adapterPlan: readOptional(o.adapterPlan, readInstallPlan),
    adapterJob: readOptional(o.adapterJob, readInstallJob),
    editor:
      editor === null || editor === undefined
        ? null
        : {
            editor: readText(readObject(editor).editor),
            applied: readFlag(readObject(editor).applied),
            model: readText(readObject(editor).model),
            note: readText(readObject(editor).note),
          },
    oneTurn: readFlag(o.oneTurn),
    note: readText(o.note),
  };
}

/** "/api/nodes/<node>/…" for another device, the path itself for this one. */
export function nodeScopedPath(node: string, path: string): string {
  if (node === "") return path;
  return "/api/nodes/" + pathSegment(node) + path.replace(/^\/api/, "");
}

export function encodeModelPath(model: string): string {
  return pathSegments(model);
}

// ---- requests -----------------------------------------------------------

export async function fetchRuntimes(): Promise<Runtime[]> {
  return listUnder(await catalogRequest("GET", "/api/providers"), "providers").map(readRuntime);
}

export interface RuntimeChange {
  shared?: boolean;
  sharedInterface?: boolean;
  baseUrl?: string;
  apiKey?: string;
  contextLength?: number;
}

export async function updateRuntime(name: string, change: RuntimeChange): Promise<Runtime> {
  if (change.apiKey) rememberSecret(change.apiKey);
  return readRuntime(await catalogRequest("PUT", apiPath`/api/providers/${name}`, change));
}

export async function installRuntime(name: string): Promise<void> {
  await catalogRequest("POST", apiPath`/api/providers/${name}/install`, {});
}

export async function startRuntime(name: string, model?: string): Promise<string> {
  const answer = await catalogRequest("POST", apiPath`/api/providers/${name}/start`, model ? { model } : {});
  return readText(readObject(answer).output);
}

export async function stopRuntime(name: string): Promise<string> {
  return readText(readObject(await catalogRequest("POST", apiPath`/api/providers/${name}/stop`, {})).output);
}

export interface CustomRuntime {
  displayName: string;
  baseUrl: string;
  dialects: string[];
  apiKey?: string;
}

export async function addCustomRuntime(custom: CustomRuntime): Promise<Runtime> {
  const body: Record<string, unknown> = { displayName: custom.displayName, baseUrl: custom.baseUrl, dialects: custom.dialects };
  if (custom.apiKey) {
    rememberSecret(custom.apiKey);
    body.apiKey = custom.apiKey;
  }
  return readRuntime(await catalogRequest("POST", "/api/providers/custom", body));
}

function runtimeModelsPath(node: string, name: string, rest: string): string {
  return nodeScopedPath(node, `/api/providers/${pathSegment(name)}${rest}`);
}

export async function pullRuntimeModel(node: string, name: string, model: string): Promise<Pull> {
  return readPull(readObject(await catalogRequest("POST", runtimeModelsPath(node, name, "/models/pull"), { model })).pull);
}

export async function cancelRuntimePull(node: string, name: string, model: string): Promise<void> {
  await catalogRequest("DELETE", runtimeModelsPath(node, name, `/pulls/${encodeModelPath(model)}`));
}

export async function loadRuntimeModel(node: string, name: string, model: string): Promise<number> {
  return readNumber(readObject(await catalogRequest("POST", runtimeModelsPath(node, name, "/models/load"), { model })).contextLength);
}

export async function unloadRuntimeModel(node: string, name: string, model: string): Promise<void> {
  await catalogRequest("POST", runtimeModelsPath(node, name, "/models/unload"), { model });
}

export async function deleteRuntimeModel(node: string, name: string, model: string): Promise<void> {
  await catalogRequest("DELETE", runtimeModelsPath(node, name, `/models/${encodeModelPath(model)}`));
}

export async function fetchModelDirectory(): Promise<ModelDirectory> {
  return readModelDirectory(await catalogRequest("GET", "/api/gateway/models"));
}

export async function fetchGatewayKeys(): Promise<GatewayKey[]> {
  return listUnder(await catalogRequest("GET", "/api/gateway/keys"), "keys").map(readGatewayKey);
}

export interface NewGatewayKey {
  key: GatewayKey;
  /** The key itself, shown to the user once; never stored by the page. */
  secret: string;
}

export async function createGatewayKey(label: string, scopes: GatewayScope[], defaultModel?: string): Promise<NewGatewayKey> {
  const body: Record<string, unknown> = { label, scopes };
  if (defaultModel) body.defaultModel = defaultModel;
  const answer = readObject(await catalogRequest("POST", "/api/gateway/keys", body));
  const secret = readText(answer.secret);
  rememberSecret(secret);
  return { key: readGatewayKey(answer.key), secret };
}

export async function deleteGatewayKey(identifier: string): Promise<void> {
  await catalogRequest("DELETE", apiPath`/api/gateway/keys/${identifier}`);
}

export async function fetchIntegrations(): Promise<Integration[]> {
  return listUnder(await catalogRequest("GET", "/api/integrations"), "integrations").map(readIntegration);
}

export async function applyEditorConfig(
  identifier: string,
  model: string,
  force: boolean,
): Promise<{ model: string; files: string[]; note: string }> {
  const o = readObject(await catalogRequest("POST", apiPath`/api/integrations/${identifier}/editor`, { model, force }));
  return { model: readText(o.model), files: readTexts(o.files), note: readText(o.note) };
}

export async function removeEditorConfig(identifier: string, force: boolean): Promise<void> {
  const path = apiPath`/api/integrations/${identifier}/editor` + (force ? "?force=true" : "");
  await catalogRequest("DELETE", path);
}

export async function installIntegration(identifier: string, part: "agent" | "adapter"): Promise<void> {
  await catalogRequest("POST", apiPath`/api/integrations/${identifier}/install`, { part });
}

export async function fetchLaunchPlan(identifier: string, model: string): Promise<LaunchPlan> {
  const o = readObject(await catalogRequest("POST", apiPath`/api/integrations/${identifier}/launch-plan`, { model }));
  // The export line carries a launch key; keep it out of problem reports.
  const exported = /=\s*["']?([^"'\s]+)/.exec(readText(o.exportLine));
  if (exported?.[1]) rememberSecret(exported[1]);
  return {
    model: readText(o.model, model),
    shellCommand: readText(o.shellCommand),
    exportLine: readText(o.exportLine),
    keyIdentifier: readText(o.keyIdentifier),
  };
}

/** Live integrations for the agents page and the setup guide. */
export function subscribeAgents(callback: (list: Integration[]) => void, onUnsupported?: () => void): Subscription {
  return subscribeChannel("agents", (payload) => listUnder(payload, "integrations").map(readIntegration), callback, onUnsupported);
}
