// What the new-session form offers and does, derived afresh from the user's choices on every change.
import type { ApprovalMode, SessionDevice } from "@/agent/api/sessions";
import type { DirectoryModel } from "@/agent/api/catalog";
import { chatModelsFor, repositoryNameOf, type ChatModelChoice } from "@/agent/api/session-groups";
import { agentDisplayName } from "@/look/display";

export type SessionKind = "agent" | "terminal";

export interface FormChoices {
  kind: SessionKind;
  node: string | null;
  agent: string | null;
  /** The folder the user chose on the target node, or null for the default. */
  folder: string | null;
  cloneMode: boolean;
  /** "default" is the agent's own default. */
  model: string;
  address: string;
  approvals: ApprovalMode | "device";
  /** The device's home folder, "" until it is known. */
  home: string;
  starting: boolean;
}

export interface FormState {
  terminal: boolean;
  device: SessionDevice | undefined;
  agents: string[];
  shellAllowed: boolean;
  agent: string;
  conversational: boolean;
  targetNode: string;
  folder: string;
  cloning: boolean;
  modelChoices: ChatModelChoice[];
  chosenModel: ChatModelChoice | null;
  /** The approval mode sent with an agent's start: the choice while the device allows it. */
  approvals: ApprovalMode | "device";
  canStart: boolean;
  canResume: boolean;
}

/** The target node as a reader names it: "this device" for "local". */
export const placeName = (node: string) => (node === "local" ? "this device" : node);

export function deriveForm(hosts: SessionDevice[], choices: FormChoices, models: DirectoryModel[]): FormState {
  const terminal = choices.kind === "terminal";
  const device =
    hosts.find((host) => host.node === choices.node) ??
    (terminal ? hosts.find((host) => host.agents.includes("shell")) : undefined) ??
    hosts[0];
  const agents = (device?.agents ?? []).filter((agent) => agent !== "shell");
  const shellAllowed = device?.agents.includes("shell") ?? false;
  const agent = terminal
    ? shellAllowed
      ? "shell"
      : ""
    : choices.agent !== null && agents.includes(choices.agent)
      ? choices.agent
      : (agents[0] ?? "");
  const conversational = agent !== "shell" && agent !== "" && (device?.agentSessionAgents.includes(agent) ?? false);
  const targetNode = device ? (device.thisDevice ? "local" : device.node) : "";
  const firstRoot = device?.workspaceRoots[0]?.path ?? "";
  const defaultFolder = terminal
    ? choices.home || firstRoot
    : device?.projects[0]?.path || firstRoot || choices.home;
  const folder = !terminal && choices.folder !== null ? choices.folder : defaultFolder;
  const cloning = !terminal && choices.cloneMode && (device?.canClone ?? false);
  const modelChoices = device ? chatModelsFor(models, agent, device.node, device.startsModels, device.startsRuntimes) : [];
  const chosenModel =
    choices.model === "default" ? null : (modelChoices.find((choice) => choice.name === choices.model && choice.unavailable === "") ?? null);
  // A terminal without a folder opens in the device's home folder, as the form tells the user.
  const canStart =
    device !== undefined && agent !== "" && (folder !== "" || agent === "shell") && (!cloning || choices.address.trim() !== "") && !choices.starting;
  const approvals =
    conversational && choices.approvals !== "device" && (device?.approvalsAllowed.includes(choices.approvals) ?? false) ? choices.approvals : "device";
  const canResume = conversational && !cloning && folder !== "" && (device?.canResume ?? false);
  return {
    terminal,
    device,
    agents,
    shellAllowed,
    agent,
    conversational,
    targetNode,
    folder,
    cloning,
    modelChoices,
    chosenModel,
    approvals,
    canStart,
    canResume,
  };
}

export function lastSegment(path: string): string {
  const parts = path.split(/[/\\]/).filter((part) => part !== "");
  return parts[parts.length - 1] ?? path;
}

/** The one sentence that says what starting will do, or why nothing can start. */
export function explanation(form: FormState, address: string): string {
  const { device, terminal, targetNode } = form;
  if (!device) {
    return "None of your devices accepts sessions yet — turn them on in Settings › Devices › Sharing on the device that should run agents.";
  }
  if (terminal && !form.shellAllowed) {
    if (device.thisDevice) return "A plain terminal is off on this device. A shell can run anything you can — allow it only if you mean to.";
    return `A plain terminal is off on ${device.node}. Turn it on there — Settings › Devices › Sharing › A plain terminal, or \`quillmar sessions enable -terminal\` — then open one from here.`;
  }
  const place = placeName(targetNode);
  if (!terminal && form.agent === "") {
    return `No agent is allowed on ${place} — add one in Settings › Devices › Sharing there, or open a terminal.`;
  }
  const agentName = agentDisplayName(form.agent);
  if (form.conversational) {
    const where = form.cloning ? repositoryNameOf(address) || "the clone" : lastSegment(form.folder);
    return `Tell ${agentName} what to do. It starts on ${place} in ${where} when you send, and keeps running when you close this window.`;
  }
  if (form.agent === "shell") return `A terminal on ${place}, in ${form.folder !== "" ? form.folder : "its home folder"}.`;
  return `${agentName} runs in its own terminal there — its conversation adapter is not installed on ${place}.`;
}
