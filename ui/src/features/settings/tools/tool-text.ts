import type { RegistryOption, ToolServer, ToolServerTransport } from "@/agent/api/tool-servers";
import { plural } from "@/look/display";

export const sharedToolNote = "Every device in this space can use it — including its file and command tools, running as you.";

export const originLabels: Record<string, string> = {
  curated: "Curated",
  registry: "MCP Registry",
  imported: "Imported",
  custom: "Custom",
};

export function originLabel(origin: string): string {
  return Object.prototype.hasOwnProperty.call(originLabels, origin) ? originLabels[origin]! : origin;
}

/** The lines of a text, each trimmed, without the empty ones. */
export function splitLines(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

/** "NAME=value" (or "Name: value") lines as an object; a line without a name before the separator is skipped. */
export function parsePairs(text: string, separator: string): Record<string, string> {
  // A map keeps any name as an own key, "__proto__" included.
  const pairs = new Map<string, string>();
  for (const line of splitLines(text)) {
    const at = line.indexOf(separator);
    if (at <= 0) continue;
    pairs.set(line.slice(0, at).trim(), line.slice(at + separator.length).trim());
  }
  return Object.fromEntries(pairs);
}

export function toolCountText(count: number): string {
  return `${count} ${plural(count, "tool", "tools")}`;
}

/** How a server is started or reached: its command line, or its address. */
export function launchText(transport: ToolServerTransport): string {
  if (transport.type === "stdio") return [transport.command, ...transport.arguments].filter((part) => part !== "").join(" ");
  return transport.url;
}

export type StatusColour = "online" | "amber" | "faint";

export function toolStatus(server: ToolServer): { colour: StatusColour; label: string } {
  if (server.running) return { colour: "online", label: "Running" };
  if (server.installed && server.enabled) {
    if (server.state === "failed") return { colour: "amber", label: "Stopped after repeated failures" };
    if (server.state === "restarting") return { colour: "amber", label: "Restarting" };
    return { colour: "amber", label: "Ready — starts when an agent uses it" };
  }
  if (server.installed) return { colour: "faint", label: "Off" };
  return { colour: "faint", label: "Not installed" };
}

export const statusColours: Record<StatusColour, string> = {
  online: "var(--online)",
  amber: "var(--amber)",
  faint: "var(--text-faint)",
};

/** The line under a server's name: its state, then the tool count when listed and how it starts. */
export function statusLine(server: ToolServer): string {
  const detail = [server.listed ? toolCountText(server.toolCount) : "", launchText(server.transport)].filter((part) => part !== "").join(" · ");
  const label = toolStatus(server).label;
  return detail === "" ? label : `${label} · ${detail}`;
}

export function optionText(option: RegistryOption): string {
  let text: string;
  if (option.kind === "remote") text = `${option.transport} · ${option.url}`;
  else if (option.supported) text = `${option.installCommand}, then runs ${[option.command, ...option.arguments].filter((p) => p !== "").join(" ")}`;
  else text = `${option.registryType} ${option.identifier}`;
  return option.refusal !== "" ? `${text} — ${option.refusal}` : text;
}
