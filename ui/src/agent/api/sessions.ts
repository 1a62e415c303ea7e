import { fetchSessionBytes, sessionBlobTimeout, sessionFileTimeout, sessionsRequest, type SessionBytes } from "../client";
import { encodeBase64 } from "../events";
import { apiPath, queryValue } from "../path";
import { markPrompted } from "./prompted";
import { listUnder, readFlag, readList, readNumber, readNumbers, readObject, readText, readTexts } from "../read";

export type ApprovalMode = "everything" | "commands" | "nothing";

export const approvalOptions: { mode: ApprovalMode; title: string; description: string }[] = [
  { mode: "everything", title: "Ask before every change", description: "Edits and commands wait for your approval." },
  {
    mode: "commands",
    title: "Ask before commands",
    description: "Edits inside the folder go ahead; commands and anything outside the folder ask.",
  },
  {
    mode: "nothing",
    title: "Never ask",
    description: "The agent runs everything on its own. Only for agents you trust with this device.",
  },
];

export interface SessionPolicy {
  enabled: boolean;
  agents: string[];
  terminalAllowed: boolean;
  workspaceRoots: string[];
  maximumSessions?: number;
  allowedDevices: string[];
  autoApproveFromRemote: boolean;
  anyFolder?: boolean;
  guestAccount?: string;
  approvals: ApprovalMode;
}

export interface Project {
  name: string;
  path: string;
  root: string;
  branch: string;
  remote: string;
  lastActivity: string;
}

export interface Session {
  identifier: string;
  node: string;
  kind: string;
  agent: string;
  workspace: string;
  model: string;
  state: string;
  callerName: string;
  startedAt: string;
  endedAt: string;
  reason: string;
  attachedClients: number;
  awaitingPermission: boolean;
  working: boolean;
  parentIdentifier: string;
  label: string;
  ports: number[];
  title: string;
  awaitingInput: boolean;
  needsYou: boolean;
  interrupted: boolean;
  canContinue: boolean;
  repository: string;
}

export interface SessionDevice {
  node: string;
  thisDevice: boolean;
  online: boolean;
  supported: boolean;
  enabled: boolean;
  remoteAvailable: boolean;
  agents: string[];
  agentSessionAgents: string[];
  workspaceRoots: { name: string; path: string }[];
  projects: Project[];
  canClone: boolean;
  canUseGitHub: boolean;
  startsModels: boolean;
  startsRuntimes: boolean;
  canAttachFiles: boolean;
  canQueue: boolean;
  canDequeue: boolean;
  canConfigure: boolean;
  canElicit: boolean;
  hasHistory: boolean;
  canReadFiles: boolean;
  canResume: boolean;
  approvalsAllowed: ApprovalMode[];
  unavailableReason: string;
  sessions: Session[];
}

export interface SessionsOverview {
  policy: SessionPolicy;
  devices: SessionDevice[];
}

export interface ResumableSession {
  acpSessionId: string;
  title: string;
  updatedAt: string;
  cwd: string;
  openIn: string;
}

export interface FolderListing {
  path: string;
  parent: string;
  home: string;
  entries: { name: string; path: string; repository: boolean; branch: string }[];
  canCreate: boolean;
  anyFolder: boolean;
  roots: string[];
}

export interface RepositoryListing {
  account: string;
  repositories: {
    nameWithOwner: string;
    description: string;
    private: boolean;
    defaultBranch: string;
    pushedAt: string;
    url: string;
  }[];
}

export interface PullRequestState {
  repository: string;
  branch: string;
  baseBranch: string;
  commits: number;
  uncommitted: number;
  pushed: boolean;
  pullRequest: string;
  pullRequestState: string;
}

export interface Forwardable {
  identifier: string;
  port: number;
  label: string;
}

export interface Forward {
  node: string;
  forwardable: string;
  label: string;
  localPort: number;
  samePort: boolean;
  url: string;
  connections: number;
}

export interface Tunnels {
  forwards: Forward[];
  offered: Forwardable[];
  published: { port: number; label: string }[];
  fleet: { node: string; forwardables: Forwardable[] }[];
}

export function readApprovalMode(value: unknown): ApprovalMode {
  return value === "everything" || value === "nothing" ? value : "commands";
}

export function readSessionPolicy(value: unknown): SessionPolicy {
  const o = readObject(value);
  const policy: SessionPolicy = {
    enabled: readFlag(o.enabled),
    agents: readTexts(o.agents),
    terminalAllowed: readFlag(o.terminalAllowed),
    workspaceRoots: readTexts(o.workspaceRoots),
    allowedDevices: readTexts(o.allowedDevices),
    autoApproveFromRemote: readFlag(o.autoApproveFromRemote),
    approvals: readApprovalMode(o.approvals),
  };
  const maximum = readNumber(o.maximumSessions);
  if (maximum !== 0) policy.maximumSessions = maximum;
  if (typeof o.anyFolder === "boolean") policy.anyFolder = o.anyFolder;
  const guest = readText(o.guestAccount);
  if (guest !== "") policy.guestAccount = guest;
  return policy;
}

export function readSession(value: unknown, deviceNode = ""): Session {
  const o = readObject(value);
  const awaitingPermission = readFlag(o.awaitingPermission);
  const awaitingInput = readFlag(o.awaitingInput);
  return {
    identifier: readText(o.identifier),
    node: readText(o.node, deviceNode),
    kind: readText(o.kind, "terminal"),
    agent: readText(o.agent),
    workspace: readText(o.workspace),
    model: readText(o.model),
    state: readText(o.state),
    callerName: readText(o.callerName),
    startedAt: readText(o.startedAt),
    endedAt: readText(o.endedAt),
    reason: readText(o.reason),
    attachedClients: readNumber(o.attachedClients),
    awaitingPermission,
    working: readFlag(o.working),
    parentIdentifier: readText(o.parentIdentifier),
    label: readText(o.label),
    ports: readNumbers(o.ports),
    title: readText(o.title),
    awaitingInput,
    needsYou: awaitingPermission || awaitingInput,
    interrupted: readFlag(o.interrupted),
    canContinue: readFlag(o.canContinue),
    repository: readText(o.repository),
  };
}

export function readSessionDevice(value: unknown): SessionDevice {
  const o = readObject(value);
  const node = readText(o.node);
  return {
    node,
    thisDevice: readFlag(o.thisDevice),
    online: readFlag(o.online),
    supported: readFlag(o.supported),
    enabled: readFlag(o.enabled),
    remoteAvailable: readFlag(o.remoteAvailable),
    agents: readTexts(o.agents),
    agentSessionAgents: readTexts(o.agentSessionAgents),
    workspaceRoots: readList(o.workspaceRoots, (r) => ({
      name: readText(readObject(r).name),
      path: readText(readObject(r).path),
    })),
    projects: readList(o.projects, (p) => {
      const r = readObject(p);
      return {
        name: readText(r.name),
        path: readText(r.path),
        root: readText(r.root),
        branch: readText(r.branch),
        remote: readText(r.remote),
        lastActivity: readText(r.lastActivity),
      };
    }),
    canClone: readFlag(o.canClone),
    canUseGitHub: readFlag(o.canUseGitHub),
    startsModels: readFlag(o.startsModels),
    startsRuntimes: readFlag(o.startsRuntimes),
    canAttachFiles: readFlag(o.canAttachFiles),
    canQueue: readFlag(o.canQueue),
    canDequeue: readFlag(o.canDequeue),
    canConfigure: readFlag(o.canConfigure),
    canElicit: readFlag(o.canElicit),
    hasHistory: readFlag(o.hasHistory),
    canReadFiles: readFlag(o.canReadFiles),
    canResume: readFlag(o.canResume),
    approvalsAllowed: Array.isArray(o.approvalsAllowed)
      ? o.approvalsAllowed.map(readApprovalMode)
      : ["everything", "commands"],
    unavailableReason: readText(o.unavailableReason),
    sessions: readList(o.sessions, (s) => readSession(s, node)),
  };
}

export function readSessionsOverview(value: unknown): SessionsOverview {
  const o = readObject(value);
  return { policy: readSessionPolicy(o.policy), devices: readList(o.devices, readSessionDevice) };
}

function readForwardable(value: unknown): Forwardable {
  const o = readObject(value);
  return { identifier: readText(o.identifier), port: readNumber(o.port), label: readText(o.label) };
}

export function readForward(value: unknown): Forward {
  const o = readObject(value);
  return {
    node: readText(o.node),
    forwardable: readText(o.forwardable),
    label: readText(o.label),
    localPort: readNumber(o.localPort),
    samePort: readFlag(o.samePort),
    url: readText(o.url),
    connections: readNumber(o.connections),
  };
}

export function readTunnels(value: unknown): Tunnels {
  const o = readObject(value);
  return {
    forwards: readList(o.forwards, readForward),
    offered: readList(o.offered, readForwardable),
    published: readList(o.published, (p) => ({ port: readNumber(readObject(p).port), label: readText(readObject(p).label) })),
    fleet: readList(o.fleet, (f) => ({
      node: readText(readObject(f).node),
      forwardables: readList(readObject(f).forwardables, readForwardable),
    })),
  };
}

export function readFolderListing(value: unknown): FolderListing {
  const o = readObject(value);
  return {
    path: readText(o.path),
    parent: readText(o.parent),
    home: readText(o.home),
    entries: readList(o.entries, (e) => {
      const r = readObject(e);
      return { name: readText(r.name), path: readText(r.path), repository: readFlag(r.repository), branch: readText(r.branch) };
    }),
    canCreate: readFlag(o.canCreate),
    anyFolder: readFlag(o.anyFolder),
    roots: readTexts(o.roots),
  };
}

export function readPullRequestState(value: unknown): PullRequestState {
  const o = readObject(value);
  return {
    repository: readText(o.repository),
    branch: readText(o.branch),
    baseBranch: readText(o.baseBranch),
    commits: readNumber(o.commits),
    uncommitted: readNumber(o.uncommitted),
    pushed: readFlag(o.pushed),
    pullRequest: readText(o.pullRequest),
    pullRequestState: readText(o.pullRequestState),
  };
}

// ---- requests -----------------------------------------------------------

const cloneTimeout = 660_000;
const modelStartTimeout = 480_000;

export async function fetchSessions(): Promise<SessionsOverview> {
  return readSessionsOverview(await sessionsRequest("GET", "/api/sessions"));
}

export interface NewSession {
  node: string;
  kind: "agent" | "terminal";
  agent: string;
  workspace: string;
  cloneUrl?: string;
  repository?: string;
  approvals?: ApprovalMode;
  model?: string;
  resume?: string;
  columns: number;
  rows: number;
}

/** The time a session start may take: cloning and starting a model each add their own allowance. */
export function createSessionTimeout(body: { cloneUrl?: string; repository?: string }, startsModel: boolean): number {
  const clones = Boolean(body.cloneUrl) || Boolean(body.repository);
  if (clones) return cloneTimeout + (startsModel ? modelStartTimeout : 0);
  return startsModel ? modelStartTimeout : 60_000;
}

export async function createSession(body: NewSession, startsModel = false): Promise<{ node: string; identifier: string }> {
  const answer = readObject(await sessionsRequest("POST", "/api/sessions", body, createSessionTimeout(body, startsModel)));
  return { node: readText(answer.node, body.node), identifier: readText(answer.identifier) };
}

export async function updateSessionPolicy(policy: SessionPolicy): Promise<SessionPolicy> {
  return readSessionPolicy(await sessionsRequest("PUT", "/api/sessions/policy", policy));
}

export async function terminateAllSessions(): Promise<number> {
  return readNumber(readObject(await sessionsRequest("POST", "/api/sessions/terminate-all", {})).terminated);
}

export async function fetchResumableSessions(node: string, agent: string, workspace: string): Promise<ResumableSession[]> {
  const path = apiPath`/api/sessions/${node}/resumable` + `?agent=${queryValue(agent)}&workspace=${queryValue(workspace)}`;
  return listUnder(await sessionsRequest("GET", path, undefined, 60_000), "sessions").map((s) => {
    const r = readObject(s);
    return {
      acpSessionId: readText(r.acpSessionId),
      title: readText(r.title),
      updatedAt: readText(r.updatedAt),
      cwd: readText(r.cwd),
      openIn: readText(r.openIn),
    };
  });
}

export async function fetchFolders(node: string, path?: string): Promise<FolderListing> {
  const query = path ? `?path=${queryValue(path)}` : "";
  return readFolderListing(await sessionsRequest("GET", apiPath`/api/sessions/${node}/folders` + query));
}

export async function createFolder(node: string, path: string): Promise<FolderListing> {
  return readFolderListing(await sessionsRequest("POST", apiPath`/api/sessions/${node}/folders`, { path }));
}

export async function fetchRepositories(node: string): Promise<RepositoryListing> {
  const o = readObject(await sessionsRequest("GET", apiPath`/api/sessions/${node}/repositories`, undefined, 60_000));
  return {
    account: readText(o.account),
    repositories: readList(o.repositories, (r) => {
      const x = readObject(r);
      return {
        nameWithOwner: readText(x.nameWithOwner),
        description: readText(x.description),
        private: readFlag(x.private),
        defaultBranch: readText(x.defaultBranch),
        pushedAt: readText(x.pushedAt),
        url: readText(x.url),
      };
    }),
  };
}

export type PromptDelivery = "queued" | "steered" | "sent";

export async function sendPrompt(node: string, identifier: string, text: string, blocks: unknown[] = []): Promise<PromptDelivery> {
  markPrompted(node, identifier);
  const body: Record<string, unknown> = { text };
  if (blocks.length > 0) body.blocks = blocks;
  const delivery = readObject(await sessionsRequest("POST", apiPath`/api/sessions/${node}/${identifier}/prompt`, body)).delivery;
  return delivery === "queued" || delivery === "steered" ? delivery : "sent";
}

function sessionPost(node: string, identifier: string, action: string, body: unknown): Promise<unknown> {
  return sessionsRequest("POST", apiPath`/api/sessions/${node}/${identifier}` + "/" + action, body);
}

export async function sendTerminalInput(node: string, identifier: string, bytes: Uint8Array): Promise<void> {
  await sessionPost(node, identifier, "input", { data: encodeBase64(bytes) });
}

export async function resizeSession(node: string, identifier: string, columns: number, rows: number): Promise<void> {
  await sessionPost(node, identifier, "resize", { columns, rows });
}

export async function setSessionConfig(node: string, identifier: string, configId: string, value: unknown): Promise<void> {
  await sessionPost(node, identifier, "config", { configId, value });
}

export async function setSessionMode(node: string, identifier: string, modeId: string): Promise<void> {
  await sessionPost(node, identifier, "mode", { modeId });
}

export async function answerElicitation(
  node: string,
  identifier: string,
  request: string,
  action: string,
  content?: Record<string, unknown>,
): Promise<void> {
  const body: Record<string, unknown> = { request, action };
  if (action === "accept" && content !== undefined) body.content = content;
  await sessionPost(node, identifier, "elicitation", body);
}

export async function answerPermission(node: string, identifier: string, request: string, option: string): Promise<void> {
  await sessionPost(node, identifier, "permission", { request, option });
}

export async function cancelSessionTurn(node: string, identifier: string): Promise<void> {
  await sessionPost(node, identifier, "cancel", {});
}

export async function forgetSessionRequest(node: string, identifier: string): Promise<void> {
  await sessionPost(node, identifier, "forget", {});
}

export async function endSession(node: string, identifier: string): Promise<void> {
  await sessionsRequest("DELETE", apiPath`/api/sessions/${node}/${identifier}`);
}

export async function removeQueuedPrompt(node: string, identifier: string, queued: string): Promise<void> {
  await sessionsRequest("DELETE", apiPath`/api/sessions/${node}/${identifier}/queue/${queued}`);
}

export async function fetchPullRequestState(node: string, identifier: string): Promise<PullRequestState> {
  return readPullRequestState(await sessionsRequest("GET", apiPath`/api/sessions/${node}/${identifier}/github`, undefined, 60_000));
}

export async function publishPullRequest(node: string, identifier: string, title = ""): Promise<PullRequestState> {
  return readPullRequestState(
    await sessionsRequest("POST", apiPath`/api/sessions/${node}/${identifier}/github/publish`, { title }, 360_000),
  );
}

export function fetchSessionBlob(node: string, identifier: string, blob: string): Promise<SessionBytes> {
  return fetchSessionBytes(apiPath`/api/sessions/${node}/${identifier}/blobs/${blob}`, sessionBlobTimeout);
}

export async function fetchSessionBlobText(node: string, identifier: string, blob: string): Promise<string> {
  const { bytes } = await fetchSessionBlob(node, identifier, blob);
  return new TextDecoder().decode(bytes);
}

export function sessionFilePath(node: string, identifier: string, path: string): string {
  return apiPath`/api/sessions/${node}/${identifier}/file` + `?path=${queryValue(path)}`;
}

export function fetchSessionFile(node: string, identifier: string, path: string): Promise<SessionBytes> {
  return fetchSessionBytes(sessionFilePath(node, identifier, path), sessionFileTimeout);
}

export async function fetchTunnels(): Promise<Tunnels> {
  return readTunnels(await sessionsRequest("GET", "/api/tunnels"));
}

export async function openTunnel(node: string, forwardable: string): Promise<Forward> {
  return readForward(await sessionsRequest("POST", "/api/tunnels", { node, forwardable }));
}

export async function closeTunnel(forward: Pick<Forward, "node" | "forwardable">): Promise<void> {
  await sessionsRequest("POST", "/api/tunnels/close", { key: `${forward.node}/${forward.forwardable}` });
}

export async function publishPort(port: number, label: string): Promise<void> {
  await sessionsRequest("POST", "/api/ports", { port, label });
}

export async function unpublishPort(port: number): Promise<void> {
  await sessionsRequest("DELETE", apiPath`/api/ports/${port}`);
}
