import type { Capability } from "@/agent/api/fleet";
import type { UsageRecord } from "@/agent/api/chat";
import type { Artifact } from "@/agent/api/media";

export interface ChatTurn {
  kind: "turn";
  role: string;
  content: string;
}

export interface ChatTool {
  kind: "tool";
  identifier: string;
  name: string;
  finished: boolean;
  isError: boolean;
  note: string;
  artifacts: Artifact[];
}

export type ChatEntry = ChatTurn | ChatTool;

/** One running reply. It is changed in place while it streams; `sessionVersion` tells the screens. */
export interface ChatRun {
  conversationIdentifier: string | null;
  entries: ChatEntry[];
  streaming: string | null;
  error: string | null;
  stopped: boolean;
  collected: string;
  usage: UsageRecord | null;
  runningActivities: Map<string, ChatTool>;
}

export interface ChatSlice {
  activeConversation: string | null;
  turns: ChatEntry[];
  chatUsage: UsageRecord | null;
  chatSession: ChatRun | null;
  sessionVersion: number;
  selectedCapability: Capability | null;
  chatError: string | null;
  availableTools: { name: string; description: string }[];
  refreshTools(): Promise<void>;
  openConversation(id: string): Promise<void>;
  newConversation(): void;
  renameConversation(id: string, title: string): Promise<void>;
  deleteConversation(id: string): Promise<void>;
  /** Sends `text` unless a reply runs or the model cannot be reached; `started` is called once it
   *  goes out, so the composer clears only a message that was sent. */
  send(text: string, started?: () => void): Promise<void>;
  cancelChat(): void;
}
