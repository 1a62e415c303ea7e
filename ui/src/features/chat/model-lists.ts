// The chat models the picker offers: what serves, and what could be started.
import type { DirectoryModel } from "@/agent/api/catalog";
import { capabilityKinds, type Capability, type CapabilityState } from "@/agent/api/fleet";
import { shortModelName } from "@/look/display";

/** A model of another runtime, as the chat slice sends it: by runtime and model rather than by identifier. */
export function directoryEntryAsCapability(entry: DirectoryModel, state: CapabilityState): Capability {
  return {
    node: entry.node,
    identifier: `${entry.runtime}/${entry.model}`,
    kind: capabilityKinds.chat,
    voices: [],
    canStop: false,
    state,
    modality: "chat",
    displayName: `${shortModelName(entry.model)} · ${entry.runtimeDisplayName}`,
    startSeconds: 0,
    downloadGigabytes: 0,
    reason: "",
    specialty: "",
    provenance: "",
    residency: "",
    contextLength: entry.contextLength,
    runtime: entry.runtime,
    model: entry.model,
  };
}

// llama.cpp models already arrive as the agent's own capabilities; cloud models are not on a device.
function directoryChatModels(directory: DirectoryModel[]): DirectoryModel[] {
  return directory.filter((m) => m.modality === "chat" && m.runtime !== "llamacpp" && !m.cloud && m.online);
}

function withDirectoryModels(list: Capability[], directory: DirectoryModel[], state: CapabilityState): Capability[] {
  const present = new Set(list.map((c) => `${c.node}\u0000${c.identifier}`));
  const out = [...list];
  for (const entry of directoryChatModels(directory)) {
    if (entry.state !== state) continue;
    const key = `${entry.node}\u0000${entry.runtime}/${entry.model}`;
    if (present.has(key)) continue;
    present.add(key);
    out.push(directoryEntryAsCapability(entry, state));
  }
  return out;
}

export function availableChatModels(capabilities: Capability[], directory: DirectoryModel[]): Capability[] {
  return withDirectoryModels(
    capabilities.filter((c) => c.kind === capabilityKinds.chat),
    directory,
    "serving",
  );
}

export function startableChatModels(startable: Capability[], directory: DirectoryModel[]): Capability[] {
  return withDirectoryModels(
    startable.filter((c) => c.modality === "chat"),
    directory,
    "installed",
  );
}
