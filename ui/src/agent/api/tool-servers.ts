import { rememberSecret } from "@/problems/secrets";
import { toolServersRequest } from "../client";
import { subscribeChannel, type Subscription } from "../events";
import { pathSegment, queryValue } from "../path";
import { readFlag, readList, readNumber, readObject, readOptional, readText, readTexts } from "../read";
import { readInstallJob, readInstallPlan, type InstallJob, type InstallPlan } from "./catalog";

export interface ToolServerTransport {
  type: string;
  command: string;
  arguments: string[];
  /** Name → whether a value is stored; the values never reach the page. */
  environment: Record<string, boolean>;
  url: string;
  headers: Record<string, boolean>;
}

export interface ToolPackage {
  registryType: string;
  identifier: string;
  version: string;
}

export type ToolServerOrigin = "curated" | "registry" | "imported" | "custom";

export interface ToolServer {
  identifier: string;
  displayName: string;
  description: string;
  origin: ToolServerOrigin;
  transport: ToolServerTransport;
  state: string;
  running: boolean;
  toolCount: number;
  tools: { name: string; description: string }[];
  listed: boolean;
  shared: boolean;
  enabled: boolean;
  requiresRuntime: string;
  runtimeDisplayName: string;
  runtimeReady: boolean;
  installed: boolean;
  installPlan: InstallPlan | null;
  install: InstallJob | null;
  package: ToolPackage | null;
  licence: string;
  licenceNote: string;
  publisher: string;
  unverified: boolean;
  source: string;
  serializeCalls: boolean;
  removable: boolean;
  failureReason: string;
  outputTail: string;
}

export interface FleetToolServer {
  hostname: string;
  computer: string;
  identifier: string;
  displayName: string;
  toolCount: number;
  online: boolean;
}

export interface ToolServerList {
  toolServers: ToolServer[];
  fleetToolServers: FleetToolServer[];
}

export interface RegistryField {
  name: string;
  description: string;
  required: boolean;
  secret: boolean;
  default: string;
}

export interface RegistryOption {
  index: number;
  kind: string;
  registryType: string;
  identifier: string;
  version: string;
  transport: string;
  url: string;
  arguments: string[];
  environment: RegistryField[];
  headers: RegistryField[];
  installCommand: string;
  command: string;
  missingArguments: string[];
  supported: boolean;
  refusal: string;
}

export interface RegistryServer {
  name: string;
  title: string;
  description: string;
  version: string;
  publisher: string;
  unverified: boolean;
  repository: string;
  websiteUrl: string;
  added: boolean;
  options: RegistryOption[];
}

export interface ImportCandidate {
  identifier: string;
  client: string;
  path: string;
  name: string;
  transport: ToolServerTransport;
  package: ToolPackage | null;
  pinnedNow: boolean;
  installCommand: string;
  installed: boolean;
  disabled: boolean;
  alreadyAdded: boolean;
  warnings: string[];
  refusal: string;
}

export interface ImportScan {
  notes: string[];
  candidates: ImportCandidate[];
}

export interface ImportResult {
  added: ToolServer[];
  refused: Record<string, string>;
}

function readPresenceMap(value: unknown): Record<string, boolean> {
  const out: Record<string, boolean> = {};
  for (const [name, entry] of Object.entries(readObject(value))) out[name] = readFlag(readObject(entry).set);
  return out;
}

export function readTransport(value: unknown): ToolServerTransport {
  const o = readObject(value);
  return {
    type: readText(o.type, "stdio"),
    command: readText(o.command),
    arguments: readTexts(o.arguments),
    environment: readPresenceMap(o.environment),
    url: readText(o.url),
    headers: readPresenceMap(o.headers),
  };
}

function readPackage(value: unknown): ToolPackage {
  const o = readObject(value);
  return { registryType: readText(o.registryType), identifier: readText(o.identifier), version: readText(o.version) };
}

const origins: readonly string[] = ["curated", "registry", "imported", "custom"];

export function readToolServer(value: unknown): ToolServer {
  const o = readObject(value);
  const identifier = readText(o.identifier);
  const requiresRuntime = readText(o.requiresRuntime);
  return {
    identifier,
    displayName: readText(o.displayName) || identifier,
    description: readText(o.description),
    origin: typeof o.origin === "string" && origins.includes(o.origin) ? (o.origin as ToolServerOrigin) : "custom",
    transport: readTransport(o.transport),
    state: readText(o.state, "stopped"),
    running: readFlag(o.running),
    toolCount: readNumber(o.toolCount),
    tools: readList(o.tools, (t) => ({ name: readText(readObject(t).name), description: readText(readObject(t).description) })),
    listed: readFlag(o.listed),
    shared: readFlag(o.shared),
    enabled: readFlag(o.enabled, true),
    requiresRuntime,
    runtimeDisplayName: readText(o.runtimeDisplayName) || requiresRuntime,
    runtimeReady: readFlag(o.runtimeReady, true),
    installed: readFlag(o.installed),
    installPlan: readOptional(o.installPlan, readInstallPlan),
    install: readOptional(o.install, readInstallJob),
    package: readOptional(o.package, readPackage),
    licence: readText(o.licence),
    licenceNote: readText(o.licenceNote),
    publisher: readText(o.publisher),
    unverified: readFlag(o.unverified),
    source: readText(o.source),
    serializeCalls: readFlag(o.serializeCalls),
    removable: readFlag(o.removable),
    failureReason: readText(o.failureReason),
    outputTail: readText(o.outputTail),
  };
}

export function readToolServerList(value: unknown): ToolServerList {
  const o = readObject(value);
  return {
    toolServers: readList(o.toolServers, readToolServer),
    fleetToolServers: readList(o.fleetToolServers, (f) => {
      const x = readObject(f);
      const hostname = readText(x.hostname);
      const identifier = readText(x.identifier);
      return {
        hostname,
        computer: readText(x.computer) || hostname,
        identifier,
        displayName: readText(x.displayName) || identifier,
        toolCount: readNumber(x.toolCount),
        online: readFlag(x.online),
      };
    }),
  };
}

function readRegistryField(value: unknown): RegistryField {
  const o = readObject(value);
  return {
    name: readText(o.name),
    description: readText(o.description),
    required: readFlag(o.required),
    secret: readFlag(o.secret),
    default: readText(o.default),
  };
}

export function readRegistryServer(value: unknown): RegistryServer {
  const o = readObject(value);
  const name = readText(o.name);
  return {
    name,
    title: readText(o.title) || name,
    description: readText(o.description),
    version: readText(o.version),
    publisher: readText(o.publisher),
    unverified: readFlag(o.unverified, true),
    repository: readText(o.repository),
    websiteUrl: readText(o.websiteUrl),
    added: readFlag(o.added),
    options: readList(o.options, (opt) => {
      const x = readObject(opt);
      return {
        index: readNumber(x.index),
        kind: readText(x.kind),
        registryType: readText(x.registryType),
        identifier: readText(x.identifier),
        version: readText(x.version),
        transport: readText(x.transport),
        url: readText(x.url),
        arguments: readTexts(x.arguments),
        environment: readList(x.environment, readRegistryField),
        headers: readList(x.headers, readRegistryField),
        installCommand: readText(x.installCommand),
        command: readText(x.command),
        missingArguments: readTexts(x.missingArguments),
        supported: readFlag(x.supported),
        refusal: readText(x.refusal),
      };
    }),
  };
}

export function readImportScan(value: unknown): ImportScan {
  const o = readObject(value);
  return {
    notes: readTexts(o.notes),
    candidates: readList(o.candidates, (c) => {
      const x = readObject(c);
      return {
        identifier: readText(x.identifier),
        client: readText(x.client),
        path: readText(x.path),
        name: readText(x.name),
        transport: readTransport(x.transport),
        package: readOptional(x.package, readPackage),
        pinnedNow: readFlag(x.pinnedNow),
        installCommand: readText(x.installCommand),
        installed: readFlag(x.installed),
        disabled: readFlag(x.disabled),
        alreadyAdded: readFlag(x.alreadyAdded),
        warnings: readTexts(x.warnings),
        refusal: readText(x.refusal),
      };
    }),
  };
}

export function readImportResult(value: unknown): ImportResult {
  const o = readObject(value);
  const refused: Record<string, string> = {};
  for (const [id, reason] of Object.entries(readObject(o.refused))) refused[id] = readText(reason);
  return { added: readList(o.added, readToolServer), refused };
}

export function toolServerPath(identifier: string): string {
  return "/api/tool-servers/" + pathSegment(identifier);
}

export async function listToolServers(): Promise<ToolServerList> {
  return readToolServerList(await toolServersRequest("GET", "/api/tool-servers"));
}

export async function updateToolServer(identifier: string, change: { enabled: boolean } | { shared: boolean }): Promise<ToolServer> {
  return readToolServer(readObject(await toolServersRequest("PUT", toolServerPath(identifier), change)).toolServer);
}

export async function deleteToolServer(identifier: string): Promise<void> {
  await toolServersRequest("DELETE", toolServerPath(identifier));
}

export async function installToolServer(identifier: string): Promise<void> {
  await toolServersRequest("POST", toolServerPath(identifier) + "/install", {});
}

export async function stopToolServer(identifier: string): Promise<ToolServer> {
  return readToolServer(readObject(await toolServersRequest("POST", toolServerPath(identifier) + "/stop", {})).toolServer);
}

export type CustomToolServer = {
  displayName: string;
  transport:
    | { type: "stdio"; command: string; arguments: string[]; environment: Record<string, string> }
    | { type: "http"; url: string; headers: Record<string, string> };
};

// Environment and header values of tool servers are usually keys.
function rememberValues(values: Record<string, string>): void {
  for (const value of Object.values(values)) rememberSecret(value);
}

export async function addCustomToolServer(custom: CustomToolServer): Promise<ToolServer> {
  rememberValues(custom.transport.type === "stdio" ? custom.transport.environment : custom.transport.headers);
  return readToolServer(readObject(await toolServersRequest("POST", "/api/tool-servers", { custom })).toolServer);
}

export async function searchToolRegistry(text: string): Promise<RegistryServer[]> {
  const answer = await toolServersRequest("GET", `/api/tool-servers/registry?search=${queryValue(text)}`);
  return readList(readObject(answer).servers, readRegistryServer);
}

export interface RegistryChoice {
  name: string;
  version: string;
  option: number;
  environment: Record<string, string>;
  headers: Record<string, string>;
  arguments?: string[];
}

export async function addRegistryToolServer(choice: RegistryChoice): Promise<ToolServer> {
  rememberValues(choice.environment);
  rememberValues(choice.headers);
  return readToolServer(readObject(await toolServersRequest("POST", "/api/tool-servers", { registry: choice })).toolServer);
}

export async function scanToolImports(): Promise<ImportScan> {
  return readImportScan(await toolServersRequest("POST", "/api/tool-servers/import/scan", {}));
}

export async function importToolServers(identifiers: string[]): Promise<ImportResult> {
  return readImportResult(await toolServersRequest("POST", "/api/tool-servers/import", { candidates: identifiers }));
}

export function subscribeToolServers(onList: (list: ToolServerList) => void, onUnsupported?: () => void): Subscription {
  return subscribeChannel("toolServers", readToolServerList, onList, onUnsupported);
}
