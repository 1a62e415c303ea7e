import { agentGetJson, agentPostJson } from "../client";
import { apiPath } from "../path";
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

export interface UpdateState {
  current: string;
  latest: string;
  minimum: string;
  available: boolean;
  required: boolean;
  phase: string;
  managedBy: string;
  requested: boolean;
  checkedAt: string;
  error: string;
  appPhase: string;
  appError: string;
}

export interface AgentStatus {
  enrolled: boolean;
  daemonVersion: string;
  hostname: string;
  accountName: string;
  role: string;
  overlayAddress: string;
  localCapabilities: string[];
  update: UpdateState | null;
}

export interface Node {
  hostname: string;
  overlayAddress: string;
  online: boolean;
  thisDevice: boolean;
  daemonVersion: string;
  updateRequired: boolean;
  updateAvailable: boolean;
  badge?: string;
  permissions?: string[];
  lastSeen?: string;
  unreachable?: string;
  degraded?: true;
}

export interface ProfileRuntime {
  name: string;
  displayName: string;
  runtimeClass: string;
  shared: boolean;
  reachable: boolean;
  installed: boolean;
}

export interface NodeProfile {
  hostname: string;
  gpuName: string;
  backend: string;
  usableMemoryGigabytes: number;
  runtimes: ProfileRuntime[];
}

export type CapabilityState = "serving" | "installed" | "available" | "unsupported";

export interface Capability {
  node: string;
  identifier: string;
  kind: string;
  voices: string[];
  canStop: boolean;
  state?: CapabilityState;
  modality: string;
  displayName: string;
  startSeconds: number;
  downloadGigabytes: number;
  reason: string;
  specialty: string;
  provenance: string;
  residency: string;
  contextLength: number;
  /** Only on a capability the chat screen builds from a model-directory entry. */
  runtime?: string;
  model?: string;
}

export interface ConversationSummary {
  Identifier: string;
  Node: string;
  Capability: string;
  MessageCount: number;
  StartedAt: string;
  Title: string;
  Preview: string;
}

export const capabilityKinds = {
  chat: "CAPABILITY_KIND_CHAT",
  image: "CAPABILITY_KIND_IMAGE_GENERATION",
  video: "CAPABILITY_KIND_VIDEO_GENERATION",
  threeDimensional: "CAPABILITY_KIND_MODEL_3D_GENERATION",
  music: "CAPABILITY_KIND_MUSIC_GENERATION",
  speechToText: "CAPABILITY_KIND_SPEECH_TO_TEXT",
  textToSpeech: "CAPABILITY_KIND_TEXT_TO_SPEECH",
} as const;

export function readUpdateState(value: unknown): UpdateState {
  const o = readObject(value);
  return {
    current: readText(o.current),
    latest: readText(o.latest),
    minimum: readText(o.minimum),
    available: readFlag(o.available),
    required: readFlag(o.required),
    phase: readText(o.phase),
    managedBy: readText(o.managedBy),
    requested: readFlag(o.requested),
    checkedAt: readText(o.checkedAt),
    error: readText(o.error),
    appPhase: readText(o.appPhase),
    appError: readText(o.appError),
  };
}

export function readAgentStatus(value: unknown): AgentStatus {
  const o = readObject(value);
  return {
    enrolled: readFlag(o.enrolled),
    daemonVersion: readText(o.daemonVersion),
    hostname: readText(o.hostname),
    accountName: readText(o.accountName),
    role: readText(o.role),
    overlayAddress: readText(o.overlayAddress),
    localCapabilities: readTexts(o.localCapabilities),
    update: readOptional(o.update, readUpdateState),
  };
}

export function readNode(value: unknown): Node {
  const o = readObject(value);
  const node: Node = {
    hostname: readText(o.hostname),
    overlayAddress: readText(o.overlayAddress),
    online: readFlag(o.online),
    thisDevice: readFlag(o.thisDevice),
    daemonVersion: readText(o.daemonVersion).replace(/^v/, ""),
    updateRequired: readFlag(o.updateRequired),
    updateAvailable: readFlag(o.updateAvailable),
  };
  const badge = readText(o.badge);
  if (badge !== "") node.badge = badge;
  if (Array.isArray(o.permissions)) node.permissions = readTexts(o.permissions);
  const lastSeen = readText(o.lastSeen);
  if (lastSeen !== "") node.lastSeen = lastSeen;
  const unreachable = readText(o.unreachable);
  if (unreachable !== "") node.unreachable = unreachable;
  if (o.degraded === true) node.degraded = true;
  return node;
}

export function readNodeProfile(value: unknown): NodeProfile {
  const o = readObject(value);
  const profile = readObject(o.profile);
  return {
    hostname: readText(o.hostname),
    gpuName: readText(profile.gpuName),
    backend: readText(profile.backend),
    usableMemoryGigabytes: readNumber(profile.usableMemoryGigabytes),
    runtimes: readList(profile.runtimes, (item) => {
      const r = readObject(item);
      return {
        name: readText(r.name),
        displayName: readText(r.displayName),
        runtimeClass: readText(r.runtimeClass),
        shared: readFlag(r.shared),
        reachable: readFlag(r.reachable),
        installed: readFlag(r.installed),
      };
    }),
  };
}

const capabilityStates: readonly string[] = ["serving", "installed", "available", "unsupported"];

export function readCapability(value: unknown): Capability {
  const o = readObject(value);
  const capability: Capability = {
    node: readText(o.node),
    identifier: readText(o.identifier),
    kind: readText(o.kind),
    voices: readTexts(o.voices),
    canStop: readFlag(o.canStop, true),
    modality: readText(o.modality),
    displayName: readText(o.displayName),
    startSeconds: readNumber(o.startSeconds),
    downloadGigabytes: readNumber(o.downloadGigabytes),
    reason: readText(o.reason),
    specialty: readText(o.specialty),
    provenance: readText(o.provenance),
    residency: readText(o.residency),
    contextLength: readNumber(o.contextLength),
  };
  if (typeof o.state === "string" && capabilityStates.includes(o.state)) {
    capability.state = o.state as CapabilityState;
  }
  return capability;
}

export function readConversationSummary(value: unknown): ConversationSummary {
  const o = readObject(value);
  return {
    Identifier: readText(o.Identifier),
    Node: readText(o.Node),
    Capability: readText(o.Capability),
    MessageCount: readNumber(o.MessageCount),
    StartedAt: readText(o.StartedAt),
    Title: readText(o.Title),
    Preview: readText(o.Preview),
  };
}

export async function fetchStatus(): Promise<AgentStatus> {
  const answer = await agentGetJson("/api/status");
  if (!isObject(answer)) throw new Error("the agent sent no status");
  return readAgentStatus(answer);
}

export async function fetchNodes(): Promise<Node[]> {
  return listUnder(await agentGetJson("/api/nodes"), "nodes").map(readNode);
}

export async function fetchCapabilities(all = false): Promise<Capability[]> {
  const answer = await agentGetJson(all ? "/api/capabilities?state=all" : "/api/capabilities");
  return listUnder(answer, "capabilities").map(readCapability);
}

export async function fetchConversations(): Promise<ConversationSummary[]> {
  return listUnder(await agentGetJson("/api/conversations"), "conversations").map(readConversationSummary);
}

export async function reportAppUpdate(phase: string, reason = ""): Promise<void> {
  await agentPostJson("/api/update/app", { phase, reason });
}

/** Asks a device to serve a chat model; `local` means this device. */
export async function setupChat(node: string, identifier: string, local: boolean): Promise<void> {
  const path = local ? "/api/setup/chat" : apiPath`/api/nodes/${node}/setup/chat`;
  await agentPostJson(path, { model: identifier });
}
