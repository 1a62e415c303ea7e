export interface BlobReference {
  quillmarBlob: string;
  bytes: number;
  preview: string;
}

export type TextOrBlob = string | BlobReference;

export type ContentBlock =
  | { type: "text"; text: TextOrBlob }
  | { type: "image"; mimeType: string; data: TextOrBlob; uri: string }
  | { type: "audio"; mimeType: string; data: TextOrBlob }
  | {
      type: "resource_link";
      uri: string;
      name: string;
      title: string;
      description: string;
      mimeType: string;
      size: number | null;
    }
  | { type: "resource"; uri: string; mimeType: string; text: TextOrBlob | null; blob: TextOrBlob | null };

export type ToolContent =
  | { type: "content"; block: ContentBlock }
  | { type: "diff"; path: string; oldText: TextOrBlob | null; newText: TextOrBlob }
  | { type: "terminal"; terminalId: string };

export interface ToolLocation {
  path: string;
  line: number | null;
}

export interface PlanEntry {
  content: string;
  status: string;
}

export interface ConfigChoice {
  value: string;
  name: string;
  description: string;
  group: string;
}

export interface ConfigOption {
  id: string;
  name: string;
  description: string;
  category: string;
  type: string;
  currentValue: string | boolean | null;
  options: ConfigChoice[];
}

export interface AgentCommand {
  name: string;
  description: string;
  hint: string;
}

export interface AgentCapabilities {
  image: boolean;
  embeddedContext: boolean;
}

export type QuestionFieldType = "string" | "enum" | "number" | "integer" | "boolean" | "multiselect";

export interface QuestionField {
  name: string;
  title: string;
  description: string;
  type: QuestionFieldType;
  required: boolean;
  default: string | number | boolean | string[] | null;
  options: { value: string; title: string }[];
  minimum: number | null;
  maximum: number | null;
  minLength: number | null;
  maxLength: number | null;
  minItems: number | null;
  maxItems: number | null;
  pattern: string;
  format: string;
}

export interface ToolTerminal {
  cwd: string;
  output: string;
  truncated: boolean;
  outputBlob: BlobReference | null;
  exited: boolean;
  exitCode: number | null;
  signal: string;
}

export interface QueuedMessage {
  id: string;
  text: string;
  by: string;
  blocks: ContentBlock[];
}

export interface ContextUsage {
  used: number;
  size: number;
  cost: { amount: number; currency: string } | null;
}

export interface PermissionOption {
  optionId: string;
  name: string;
  kind: string;
}

export type ToolStatus = "pending" | "in_progress" | "completed" | "failed" | "cancelled";

export interface UserItem {
  kind: "user";
  key: string;
  text: string;
  by: string;
  blocks: ContentBlock[];
  messageId: string;
  source: "prompt" | "agent" | "replay";
}

export interface AgentItem {
  kind: "agent";
  key: string;
  text: string;
  blocks: ContentBlock[];
  messageId: string;
}

export interface ThoughtItem {
  kind: "thought";
  key: string;
  text: string;
  messageId: string;
}

export interface ToolItem {
  kind: "tool";
  key: string;
  id: string;
  name: string;
  title: string;
  toolKind: string;
  status: ToolStatus;
  locations: ToolLocation[];
  rawInput: unknown;
  rawOutput: unknown;
  content: ToolContent[];
  terminal: ToolTerminal | null;
  parentToolCallId: string;
  quillmarTool: string;
  detail: string;
  path: string;
  command: string;
  subagent: string;
}

export interface PlanItem {
  kind: "plan";
  key: string;
  entries: PlanEntry[];
  source: "plan" | "todos";
}

export interface PermissionItem {
  kind: "permission";
  key: string;
  request: string;
  title: string;
  toolCallId: string;
  detail: string;
  diffs: Extract<ToolContent, { type: "diff" }>[];
  patch: string;
  command: string;
  plan: string;
  content: ToolContent[];
  rawInput: unknown;
  options: PermissionOption[];
  resolved: { option: string; by: string; cancelled: boolean } | null;
}

export interface ElicitationItem {
  kind: "elicitation";
  key: string;
  request: string;
  message: string;
  mode: string;
  fields: QuestionField[];
  url: string;
  resolved: { action: string; content: Record<string, unknown> | null; by: string; cancelled: boolean } | null;
}

export interface NoticeItem {
  kind: "notice";
  key: string;
  severity: string;
  title: string;
  text: string;
}

export interface CompactionItem {
  kind: "compaction";
  key: string;
  id: string;
  status: string;
  summary: string;
  error: string;
}

export interface ReplayItem {
  kind: "replay";
  key: string;
  phase: "start" | "end";
  hidden: boolean;
}

export interface TurnItem {
  kind: "turn";
  key: string;
  stopReason: string;
}

export interface ErrorItem {
  kind: "error";
  key: string;
  message: string;
}

export type TranscriptItem =
  | UserItem
  | AgentItem
  | ThoughtItem
  | ToolItem
  | PlanItem
  | PermissionItem
  | ElicitationItem
  | NoticeItem
  | CompactionItem
  | ReplayItem
  | TurnItem
  | ErrorItem;

/** An item as it is handed to `appendItem`, before it gets its key. */
export type NewItem = TranscriptItem extends infer T ? (T extends TranscriptItem ? Omit<T, "key"> : never) : never;

export interface SessionState {
  agentInfo: { name: string; title: string; version: string } | null;
  capabilities: AgentCapabilities | null;
  configOptions: ConfigOption[];
  modes: { id: string; name: string; description: string }[];
  currentModeId: string;
  models: { modelId: string; name: string; description: string }[];
  currentModelId: string;
  commands: AgentCommand[];
  usage: ContextUsage | null;
  title: string;
  compacting: boolean;
  queued: QueuedMessage[];
  pendingPermissions: string[];
  pendingElicitations: string[];
}

export interface SessionTranscript {
  items: TranscriptItem[];
  session: SessionState;
  working: boolean;
  added: number;
  sequence: number;
  replay: { hidden: boolean } | null;
  planUpdates: boolean;
  todoTools: string[];
  prelude: string;
}
