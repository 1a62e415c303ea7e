import type { Capability, ConversationSummary, Node, NodeProfile } from "@/agent/api/fleet";
import type { GenerationSlotName } from "./generation";

export type SelectionSlot = "chat" | GenerationSlotName;

export interface FleetSlice {
  conversations: ConversationSummary[];
  nodes: Node[];
  capabilities: Capability[];
  startableCapabilities: Capability[];
  profiles: Record<string, NodeProfile>;
  refresh(): Promise<void>;
  refreshStartable(): Promise<void>;
  applyFleet(nodes: Node[], capabilities: Capability[], profiles?: NodeProfile[]): void;
  applyConversations(list: ConversationSummary[]): void;
  selectCapability(slot: SelectionSlot, capability: Capability | null): void;
}
