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

export const createFleetSlice: SliceCreator<FleetSlice> = (set, get) => ({
  conversations: [],
  nodes: [],
  capabilities: [],
  startableCapabilities: [],
  profiles: {},
  async refresh() {
    // The live channels may write these fields while the reads below are under
    // way; their newer values must not be overwritten with what was read before.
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
    get().reportReachability(status !== null);
    const now = get();
    const patch: Partial<AppState> = {};
    if (now.conversations === before.conversations) patch.conversations = conversations;
    if (now.nodes === before.nodes) patch.nodes = nodes;
    if (now.capabilities === before.capabilities) {
      patch.capabilities = capabilities;
      Object.assign(patch, reconcileSelections(now, capabilities));
    }
    if (status && now.status === before.status) patch.status = status;
    set(patch);
  },
  async refreshStartable() {
    if (!get().status?.enrolled) {
      set({ startableCapabilities: [] });
      return;
    }
    const all = await orEmpty(() => fetchCapabilities(true));
    set({ startableCapabilities: all.filter((c) => c.state !== undefined && c.state !== "serving") });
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
