import {
  capabilityKinds,
  fetchCapabilities,
  fetchConversations,
  fetchNodes,
  fetchStatus,
  setupChat,
  type AgentStatus,
  type Capability,
  type Node,
} from "@/agent/api/fleet";
import { keepSame } from "../shared";
import type { FleetSlice } from "../state/fleet";
import { generationSlots, type GenerationSlotName } from "../state/generation";
import type { AppState, SliceCreator } from "../types";

export type { FleetSlice, SelectionSlot } from "../state/fleet";
export { overlayAddressOf, slotOf } from "../shared";

const slotKinds: Record<GenerationSlotName, string> = {
  image: capabilityKinds.image,
  video: capabilityKinds.video,
  threeDimensional: capabilityKinds.threeDimensional,
  music: capabilityKinds.music,
  voice: capabilityKinds.textToSpeech,
  transcription: capabilityKinds.speechToText,
};

export function sameCapability(a: Capability, b: Capability): boolean {
  return a.node === b.node && a.identifier === b.identifier;
}

function kept(selected: Capability | null, capabilities: Capability[]): Capability | null {
  if (!selected) return null;
  return capabilities.find((c) => sameCapability(c, selected)) ?? null;
}

/** The selections that follow a new capability list; slots keep their other fields. */
export function reconcileSelections(state: AppState, capabilities: Capability[]): Partial<AppState> {
  const chats = capabilities.filter((c) => c.kind === capabilityKinds.chat);
  const out: Partial<AppState> = {
    selectedCapability:
      kept(state.selectedCapability, capabilities) ?? chats.find((c) => c.canStop) ?? chats[0] ?? null,
  };
  for (const slot of generationSlots) {
    const selected =
      kept(state[slot].selected, capabilities) ?? capabilities.find((c) => c.kind === slotKinds[slot]) ?? null;
    out[slot] = { ...state[slot], selected };
  }
  return out;
}

async function orEmpty<T>(load: () => Promise<T[]>): Promise<T[]> {
  try {
    return await load();
  } catch {
    return [];
  }
}

type RefreshedField = "conversations" | "nodes" | "capabilities" | "status";

// Refreshes may overlap (a poll and an action's refresh). Each run is numbered when it
// starts; a field takes a run's answer only while it holds what it held when the run
// started, or what an older run wrote. Anything else was written by a live channel or a
// newer run after this run's reads began, and is newer than what this run read.
let refreshRuns = 0;
let reachabilityRun = 0;
const refreshWrites: Partial<Record<RefreshedField, { run: number; value: unknown }>> = {};

function refreshMayWrite(field: RefreshedField, run: number, before: AppState, now: AppState): boolean {
  if (now[field] === before[field]) return true;
  const last = refreshWrites[field];
  return last !== undefined && last.run < run && last.value === now[field];
}

export const createFleetSlice: SliceCreator<FleetSlice> = (set, get) => ({
  conversations: [],
  nodes: [],
  capabilities: [],
  startableCapabilities: [],
  profiles: {},
  async refresh() {
    const run = ++refreshRuns;
    const before = get();
    let status: AgentStatus | null;
    try {
      status = await fetchStatus();
    } catch {
      status = null;
    }
    const conversations = await orEmpty(fetchConversations);
    let nodes: Node[] = [];
    let capabilities: Capability[] = [];
    if (status?.enrolled) {
      nodes = await orEmpty(fetchNodes);
      capabilities = await orEmpty(() => fetchCapabilities());
    }
    if (run > reachabilityRun) {
      reachabilityRun = run;
      get().reportReachability(status !== null);
    }
    const now = get();
    const patch: Partial<AppState> = {};
    if (refreshMayWrite("conversations", run, before, now)) patch.conversations = keepSame(now.conversations, conversations);
    if (refreshMayWrite("nodes", run, before, now)) patch.nodes = keepSame(now.nodes, nodes);
    if (refreshMayWrite("capabilities", run, before, now)) {
      patch.capabilities = keepSame(now.capabilities, capabilities);
      Object.assign(patch, reconcileSelections(now, patch.capabilities));
    }
    if (status && refreshMayWrite("status", run, before, now)) patch.status = status;
    for (const field of ["conversations", "nodes", "capabilities", "status"] as const) {
      if (field in patch) refreshWrites[field] = { run, value: patch[field] };
    }
    set(patch);
  },
  async refreshStartable() {
    if (!get().status?.enrolled) {
      set({ startableCapabilities: [] });
      return;
    }
    const all = await orEmpty(() => fetchCapabilities(true));
    const startable = all.filter((c) => c.state !== undefined && c.state !== "serving");
    set({ startableCapabilities: keepSame(get().startableCapabilities, startable) });
  },
  applyFleet(nodes, capabilities, profiles) {
    set({
      nodes,
      capabilities,
      ...reconcileSelections(get(), capabilities),
      ...(profiles ? { profiles: Object.fromEntries(profiles.map((p) => [p.hostname, p])) } : {}),
    });
  },
  applyConversations(list) {
    set({ conversations: list });
  },
  selectCapability(slot, capability) {
    if (slot !== "chat") {
      set({ [slot]: { ...get()[slot], selected: capability } } as Partial<AppState>);
      return;
    }
    set({ selectedCapability: capability });
    if (capability && capability.residency === "ready") {
      const local = capability.node === get().status?.hostname;
      void setupChat(capability.node, capability.identifier, local).catch(() => undefined);
    }
  },
});
