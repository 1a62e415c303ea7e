import type { Capability } from "@/agent/api/fleet";
import type { SliceCreator } from "../types";

// Conversations, replies and the MCP client add their fields and actions here.
export interface ChatSlice {
  selectedCapability: Capability | null;
}

export const createChatSlice: SliceCreator<ChatSlice> = () => ({
  selectedCapability: null,
});
