import { agentDelete, agentGetJson, agentPostJson } from "../client";
import { pathSegment } from "../path";
import {
  isObject,
  listUnder,
  readFlag,
  readList,
  readNumber,
  readNumbers,
  readObject,
  readOptional,
  readOptionalNumber,
  readText,
  readTexts,
} from "../read";
import { readUpdateState, type UpdateState } from "./fleet";

export interface SetupProgress {
  phase: string;
  enginePercent: number;
  modelFileName: string;
  failureReason: string;
  downloadOnly: boolean;
}

export interface EngineOffer {
  engine: string;
  version: string;
  backend: string;
  variant: string;
  nativeBackend: string;
  fallbackReason: string;
  sizeBytes: number;
  modelFileName: string;
  modelGigabytes: number;
  unavailableNote: string;
}

export interface RunnerStatus {
  name: string;
  state: string;
  port: number;
  restarts: number;
  failureReason: string;
  lastUsedAt: string | null;
  inFlight: number | null;
}

export interface ModalitySetup {
  engineOffer: EngineOffer | null;
  setup: SetupProgress;
  runner: RunnerStatus | null;
}

export interface OllamaStatus {
  installed: boolean;
  running: boolean;
  phase: string;
  downloadPercent: number;
  failureReason: string;
  pullModel: string;
  pullPercent: number;
  pullActive: boolean;
  pullFailure: string;
  models: string[];
}

export interface DriverRemediation {
  tier: string;
  summary: string;
  requiresElevation: boolean;
  requiresRestart: boolean;
  downloadUrl: string;
  packageManagerCommand: string;
  vendorInstallerUrl: string;
}

export interface Graphics {
  detectedVendor: string;
  detectedDriverVersion: string;
  minimumDriverVersion: string;
  driverSatisfiesMinimum: boolean;
  vulkanLoaderPresent: boolean;
  nativeBackend: string;
  selectedBackends: Record<string, string>;
  nativeBackends: Record<string, string>;
  remediation: DriverRemediation | null;
}

export interface ChatOption {
  name: string;
  modelName: string;
  ollamaTag: string;
  ggufFileName: string;
  ggufGigabytes: number;
  grade: string;
  tokensPerSecond: number;
  recommended: boolean;
  downloadable: boolean;
  qualityTier: string;
  speedGrade: string;
  installed: boolean;
  specialty: string;
  describedBy: string;
}

export interface MediaOption {
  name: string;
  identifier: string;
  fileGigabytes: number;
  downloadGigabytes: number;
  grade: string;
  secondsPerResult: number;
  recommended: boolean;
  downloadable: boolean;
  qualityTier: string;
  speedGrade: string;
  installed: boolean;
}

export interface HardwareProfile {
  platform: string;
  gpuName: string;
  gpuMemoryGigabytes: number;
  systemMemoryGigabytes: number;
  usableMemoryGigabytes: number;
  suggestedRole: string;
  graphics: Graphics | null;
  assessments: { modality: string; grade: string; note: string }[];
  chatOptions: ChatOption[];
  codingOptions: ChatOption[];
  imageOptions: MediaOption[];
  speechToTextOptions: MediaOption[];
  videoOptions: MediaOption[];
  threeDimensionalOptions: MediaOption[];
  musicOptions: MediaOption[];
  voiceOptions: MediaOption[];
}

export const setupModalities = ["chat", "coding", "speechToText", "image", "threeDimensional", "music", "voice"] as const;
export type SetupModality = (typeof setupModalities)[number];

export type Setup = {
  hardware: HardwareProfile;
  suggestedHostname: string;
  starterModel: string;
  ollama: OllamaStatus;
} & Record<SetupModality, ModalitySetup>;

export interface Runner {
  modality: string;
  engineName: string;
  modelFileName: string;
  modelIdentifier: string;
  status: RunnerStatus;
}

export interface DownloadJob {
  modality: string;
  model: string;
  displayName: string;
  phase: string;
  enginePercent: number;
  fileNames: string[];
  failureReason: string;
}

export interface ModelDownload {
  modality: string;
  fileName: string;
  state: string;
  totalBytes: number;
  receivedBytes: number;
  failureReason: string;
}

export interface Downloads {
  setups: Record<string, SetupProgress>;
  downloadJobs: DownloadJob[];
  models: ModelDownload[];
}

export interface ModelFile {
  modality: string;
  fileName: string;
  sizeBytes: number;
  servable?: boolean;
}

export interface ModelGroup {
  modality: string;
  identifier: string;
  name: string;
  fileNames: string[];
  sizeBytes: number;
  complete: boolean;
}

export interface Inventory {
  models: ModelFile[];
  groups: ModelGroup[];
  ungrouped: ModelFile[];
}

export interface GpuReading {
  index: number;
  name: string;
  utilizationPercent: number;
  memoryUsedGigabytes: number;
  memoryTotalGigabytes: number;
  powerDrawWatts: number | null;
  powerLimitWatts: number | null;
  fanSpeedPercent: number | null;
  temperatureCelsius: number | null;
  selected: boolean;
}

export interface SystemReading {
  cpuUtilizationPercent: number;
  cpuCores: number;
  memoryUsedBytes: number;
  memoryTotalBytes: number;
}

export interface Telemetry {
  gpus: GpuReading[];
  selectedGpuIndices: number[];
  sampledAtUnixMilliseconds: number;
  system: SystemReading | null;
  history: {
    atUnixMilliseconds: number;
    cpuPercent: number;
    memoryPercent: number;
    gpuPercent: number | null;
    vramPercent: number | null;
  }[];
  usage: { day: string; requests: number; tokens: number }[];
}

export const emptyInventory: Inventory = { models: [], groups: [], ungrouped: [] };

// ---- readers ------------------------------------------------------------

export function readSetupProgress(value: unknown): SetupProgress {
  const o = readObject(value);
  return {
    phase: readText(o.phase),
    enginePercent: readNumber(o.enginePercent),
    modelFileName: readText(o.modelFileName),
    failureReason: readText(o.failureReason),
    downloadOnly: readFlag(o.downloadOnly),
  };
}

function readEngineOffer(value: unknown): EngineOffer {
  const o = readObject(value);
  return {
    engine: readText(o.engine),
    version: readText(o.version),
    backend: readText(o.backend),
    variant: readText(o.variant),
    nativeBackend: readText(o.nativeBackend),
    fallbackReason: readText(o.fallbackReason),
    sizeBytes: readNumber(o.sizeBytes),
    modelFileName: readText(o.modelFileName),
    modelGigabytes: readNumber(o.modelGigabytes),
    unavailableNote: readText(o.unavailableNote),
  };
}

export function readRunnerStatus(value: unknown): RunnerStatus {
  const o = readObject(value);
  const lastUsedAt = readText(o.lastUsedAt);
  return {
    name: readText(o.name),
    state: readText(o.state),
    port: readNumber(o.port),
    restarts: readNumber(o.restarts),
    failureReason: readText(o.failureReason),
    lastUsedAt: lastUsedAt === "" ? null : lastUsedAt,
    inFlight: readOptionalNumber(o.inFlight),
  };
}

function readModalitySetup(value: unknown): ModalitySetup {
  const o = readObject(value);
  return {
    engineOffer: readOptional(o.engineOffer, readEngineOffer),
    setup: readSetupProgress(o.setup),
    runner: readOptional(o.runner, readRunnerStatus),
  };
}

function readOllama(value: unknown): OllamaStatus {
  const o = readObject(value);
  return {
    installed: readFlag(o.installed),
    running: readFlag(o.running),
    phase: readText(o.phase),
    downloadPercent: readNumber(o.downloadPercent),
    failureReason: readText(o.failureReason),
    pullModel: readText(o.pullModel),
    pullPercent: readNumber(o.pullPercent),
    pullActive: readFlag(o.pullActive),
    pullFailure: readText(o.pullFailure),
    models: readTexts(o.models),
  };
}

function readTextMap(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(readObject(value))) if (typeof v === "string") out[k] = v;
  return out;
}

function readGraphics(value: unknown): Graphics {
  const o = readObject(value);
  return {
    detectedVendor: readText(o.detectedVendor),
    detectedDriverVersion: readText(o.detectedDriverVersion),
    minimumDriverVersion: readText(o.minimumDriverVersion),
    driverSatisfiesMinimum: readFlag(o.driverSatisfiesMinimum, true),
    vulkanLoaderPresent: readFlag(o.vulkanLoaderPresent),
    nativeBackend: readText(o.nativeBackend),
    selectedBackends: readTextMap(o.selectedBackends),
    nativeBackends: readTextMap(o.nativeBackends),
    remediation: readOptional(o.remediation, (r) => {
      const x = readObject(r);
      return {
        tier: readText(x.tier),
        summary: readText(x.summary),
        requiresElevation: readFlag(x.requiresElevation),
        requiresRestart: readFlag(x.requiresRestart),
        downloadUrl: readText(x.downloadUrl),
        packageManagerCommand: readText(x.packageManagerCommand),
        vendorInstallerUrl: readText(x.vendorInstallerUrl),
      };
    }),
  };
}

function readChatOption(value: unknown): ChatOption {
  const o = readObject(value);
  return {
    name: readText(o.name),
    modelName: readText(o.modelName),
    ollamaTag: readText(o.ollamaTag),
    ggufFileName: readText(o.ggufFileName),
    ggufGigabytes: readNumber(o.ggufGigabytes),
    grade: readText(o.grade),
    tokensPerSecond: readNumber(o.tokensPerSecond),
    recommended: readFlag(o.recommended),
    downloadable: readFlag(o.downloadable),
    qualityTier: readText(o.qualityTier),
    speedGrade: readText(o.speedGrade),
    installed: readFlag(o.installed),
    specialty: readText(o.specialty),
    describedBy: readText(o.describedBy),
  };
}

function readMediaOption(value: unknown): MediaOption {
  const o = readObject(value);
  return {
    name: readText(o.name),
    identifier: readText(o.identifier),
    fileGigabytes: readNumber(o.fileGigabytes),
    downloadGigabytes: readNumber(o.downloadGigabytes),
    grade: readText(o.grade),
    secondsPerResult: readNumber(o.secondsPerResult),
    recommended: readFlag(o.recommended),
    downloadable: readFlag(o.downloadable),
    qualityTier: readText(o.qualityTier),
    speedGrade: readText(o.speedGrade),
    installed: readFlag(o.installed),
  };
}

export function readHardwareProfile(value: unknown): HardwareProfile {
  const o = readObject(value);
  return {
    platform: readText(o.platform),
    gpuName: readText(o.gpuName),
    gpuMemoryGigabytes: readNumber(o.gpuMemoryGigabytes),
    systemMemoryGigabytes: readNumber(o.systemMemoryGigabytes),
    usableMemoryGigabytes: readNumber(o.usableMemoryGigabytes),
    suggestedRole: readText(o.suggestedRole, "both"),
    graphics: readOptional(o.graphics, readGraphics),
    assessments: readList(o.assessments, (a) => {
      const x = readObject(a);
      return { modality: readText(x.modality), grade: readText(x.grade), note: readText(x.note) };
    }),
    chatOptions: readList(o.chatOptions, readChatOption),
    codingOptions: readList(o.codingOptions, readChatOption),
    imageOptions: readList(o.imageOptions, readMediaOption),
    speechToTextOptions: readList(o.speechToTextOptions, readMediaOption),
    videoOptions: readList(o.videoOptions, readMediaOption),
    threeDimensionalOptions: readList(o.threeDimensionalOptions, readMediaOption),
    musicOptions: readList(o.musicOptions, readMediaOption),
    voiceOptions: readList(o.voiceOptions, readMediaOption),
  };
}

export function readSetup(value: unknown): Setup {
  const o = readObject(value);
  const setup = {
    hardware: readHardwareProfile(o.hardware),
    suggestedHostname: readText(o.suggestedHostname),
    starterModel: readText(o.starterModel),
    ollama: readOllama(o.ollama),
  } as Setup;
  for (const modality of setupModalities) setup[modality] = readModalitySetup(o[modality]);
  return setup;
}

export function readRunner(value: unknown): Runner {
  const o = readObject(value);
  return {
    modality: readText(o.modality),
    engineName: readText(o.engineName),
    modelFileName: readText(o.modelFileName),
    modelIdentifier: readText(o.modelIdentifier),
    status: readRunnerStatus(o.status),
  };
}

export function readDownloads(value: unknown): Downloads {
  const o = readObject(value);
  const setups: Record<string, SetupProgress> = {};
  for (const [modality, progress] of Object.entries(readObject(o.setups))) setups[modality] = readSetupProgress(progress);
  return {
    setups,
    downloadJobs: readList(o.downloadJobs, (j) => {
      const x = readObject(j);
      return {
        modality: readText(x.modality),
        model: readText(x.model),
        displayName: readText(x.displayName),
        phase: readText(x.phase),
        enginePercent: readNumber(x.enginePercent),
        fileNames: readTexts(x.fileNames),
        failureReason: readText(x.failureReason),
      };
    }),
    models: readList(o.models, (m) => {
      const x = readObject(m);
      return {
        modality: readText(x.modality),
        fileName: readText(x.fileName),
        state: readText(x.state),
        totalBytes: readNumber(x.totalBytes),
        receivedBytes: readNumber(x.receivedBytes),
        failureReason: readText(x.failureReason),
      };
    }),
  };
}

function readModelFile(value: unknown): ModelFile {
  const o = readObject(value);
  return { modality: readText(o.modality), fileName: readText(o.fileName), sizeBytes: readNumber(o.sizeBytes) };
}

export function readInventory(value: unknown): Inventory {
  const o = readObject(value);
  return {
    models: readList(o.models, readModelFile),
    groups: readList(o.groups, (g) => {
      const x = readObject(g);
      return {
        modality: readText(x.modality),
        identifier: readText(x.identifier),
        name: readText(x.name),
        fileNames: readTexts(x.fileNames),
        sizeBytes: readNumber(x.sizeBytes),
        complete: readFlag(x.complete, true),
      };
    }),
    ungrouped: readList(o.ungrouped, (m) => ({ ...readModelFile(m), servable: readFlag(readObject(m).servable) })),
  };
}

export function readTelemetry(value: unknown): Telemetry {
  const o = readObject(value);
  return {
    gpus: readList(o.gpus, (g) => {
      const x = readObject(g);
      return {
        index: readNumber(x.index),
        name: readText(x.name),
        utilizationPercent: readNumber(x.utilizationPercent),
        memoryUsedGigabytes: readNumber(x.memoryUsedGigabytes),
        memoryTotalGigabytes: readNumber(x.memoryTotalGigabytes),
        powerDrawWatts: readOptionalNumber(x.powerDrawWatts),
        powerLimitWatts: readOptionalNumber(x.powerLimitWatts),
        fanSpeedPercent: readOptionalNumber(x.fanSpeedPercent),
        temperatureCelsius: readOptionalNumber(x.temperatureCelsius),
        selected: readFlag(x.selected, true),
      };
    }),
    selectedGpuIndices: readNumbers(o.selectedGpuIndices),
    sampledAtUnixMilliseconds: readNumber(o.sampledAtUnixMilliseconds),
    system: readOptional(o.system, (s) => {
      const x = readObject(s);
      return {
        cpuUtilizationPercent: readNumber(x.cpuUtilizationPercent),
        cpuCores: readNumber(x.cpuCores),
        memoryUsedBytes: readNumber(x.memoryUsedBytes),
        memoryTotalBytes: readNumber(x.memoryTotalBytes),
      };
    }),
    history: readList(o.history, (h) => {
      const x = readObject(h);
      return {
        atUnixMilliseconds: readNumber(x.atUnixMilliseconds),
        cpuPercent: readNumber(x.cpuPercent),
        memoryPercent: readNumber(x.memoryPercent),
        gpuPercent: readOptionalNumber(x.gpuPercent),
        vramPercent: readOptionalNumber(x.vramPercent),
      };
    }),
    usage: readList(o.usage, (u) => {
      const x = readObject(u);
      return { day: readText(x.day), requests: readNumber(x.requests), tokens: readNumber(x.tokens) };
    }),
  };
}

// ---- helpers ------------------------------------------------------------

const settledJobPhases: readonly string[] = ["completed", "failed", "canceled"];

export function downloadJobSettled(job: DownloadJob): boolean {
  return settledJobPhases.includes(job.phase);
}

export function setupBusy(downloads: Downloads | null | undefined, modality: string): boolean {
  if (!downloads) return false;
  const phase = downloads.setups[modality]?.phase ?? "";
  if (phase === "engine" || phase === "model" || phase === "starting") return true;
  return downloads.downloadJobs.some((job) => job.modality === modality && !downloadJobSettled(job));
}

// ---- requests -----------------------------------------------------------
// Every request takes the API prefix: "/api" for this device, "/api/nodes/<host>" for another.

export const localPrefix = "/api";

export function nodePrefix(host: string): string {
  return "/api/nodes/" + pathSegment(host);
}

async function getJson(path: string): Promise<unknown> {
  const answer = await agentGetJson(path);
  if (!isObject(answer)) throw new Error(`the agent sent nothing readable on ${path}`);
  return answer;
}

export async function fetchSetup(prefix = localPrefix): Promise<Setup> {
  return readSetup(await getJson(`${prefix}/setup`));
}

export async function fetchDownloads(prefix = localPrefix): Promise<Downloads> {
  return readDownloads(await getJson(`${prefix}/downloads`));
}

export async function fetchRunners(prefix = localPrefix): Promise<Runner[]> {
  return listUnder(await getJson(`${prefix}/runners`), "runners").map(readRunner);
}

export async function fetchInventory(prefix = localPrefix): Promise<Inventory> {
  return readInventory(await getJson(`${prefix}/models`));
}

export async function fetchTelemetry(prefix = localPrefix, week = false): Promise<Telemetry> {
  return readTelemetry(await getJson(`${prefix}/telemetry${week ? "?history=week" : ""}`));
}

export async function beginSetup(modality: string, model = "", prefix = localPrefix): Promise<void> {
  await agentPostJson(`${prefix}/setup/${pathSegment(modality)}`, { model });
}

export async function dismissSetupRequest(modality: string, prefix = localPrefix): Promise<void> {
  await agentPostJson(`${prefix}/setup/${pathSegment(modality)}/dismiss`, {});
}

export async function refreshSetupCatalog(prefix = localPrefix): Promise<void> {
  await agentPostJson(`${prefix}/setup/catalog/refresh`, {});
}

export async function dismissDownloadsRequest(modality = "", prefix = localPrefix): Promise<void> {
  await agentPostJson(`${prefix}/downloads/dismiss`, { modality });
}

export async function stopRunner(modality: string, prefix = localPrefix): Promise<void> {
  await agentPostJson(`${prefix}/runners/${pathSegment(modality)}/stop`, {});
}

export async function startModelDownload(modality: string, model: string, prefix = localPrefix): Promise<void> {
  await agentPostJson(`${prefix}/models/download`, { modality, model });
}

export async function cancelModelDownload(modality: string, model: string, prefix = localPrefix): Promise<void> {
  await agentPostJson(`${prefix}/models/download/cancel`, { modality, model });
}

export async function deleteModelGroupRequest(modality: string, model: string, prefix = localPrefix): Promise<void> {
  await agentPostJson(`${prefix}/models/group/delete`, { modality, model });
}

export async function deleteModelFile(modality: string, fileName: string, prefix = localPrefix): Promise<void> {
  await agentDelete(`${prefix}/models/${pathSegment(modality)}/${pathSegment(fileName)}`);
}

export async function selectGpus(indices: number[], prefix = localPrefix): Promise<Telemetry> {
  const answer = await agentPostJson(`${prefix}/gpus/selection`, { selectedGpuIndices: indices });
  return readTelemetry(JSON.parse(answer));
}

// Another device's own endpoints, used by the device screen.

export async function startNodeRuntime(host: string, name: string): Promise<void> {
  await agentPostJson(`${nodePrefix(host)}/providers/${pathSegment(name)}/start`, {});
}

export async function stopNodeRuntime(host: string, name: string): Promise<void> {
  await agentPostJson(`${nodePrefix(host)}/providers/${pathSegment(name)}/stop`, {});
}

export async function resetNode(host: string): Promise<void> {
  await agentPostJson(`${nodePrefix(host)}/reset`, { scope: "disconnect" });
}

export async function fetchNodeUpdate(host: string): Promise<UpdateState> {
  return readUpdateState(await agentGetJson(`${nodePrefix(host)}/update`));
}

/** The device's own explanation of a failed update: the `error` of the JSON answer inside the failure text. */
export function nodeUpdateError(error: unknown): Error {
  const message = error instanceof Error ? error.message : String(error);
  const brace = message.indexOf("{");
  if (brace >= 0) {
    try {
      const parsed: unknown = JSON.parse(message.slice(brace));
      const text = readObject(parsed).error;
      if (typeof text === "string" && text !== "") return new Error(text);
    } catch {
      // Not JSON: the whole message stands.
    }
  }
  return new Error(message);
}

export async function applyNodeUpdate(host: string): Promise<UpdateState> {
  try {
    return readUpdateState(JSON.parse(await agentPostJson(`${nodePrefix(host)}/update/apply`, {})));
  } catch (error) {
    throw nodeUpdateError(error);
  }
}
