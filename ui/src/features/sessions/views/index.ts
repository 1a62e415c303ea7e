// The views of an agent session's transcript, for the session screen to compose.
export {
  SessionContext,
  abilitiesOf,
  noAbilities,
  outsideSession,
  useSessionContext,
  type FileSource,
  type SessionAbilities,
  type SessionContextValue,
} from "./context";
export { fetchBlobBytes, fetchBlobText } from "./blobs";
export { fileNameOfUri, isWebAddress, localPathOfUri, relativeToWorkspace } from "./paths";
export { CommandLine, Disclosure, JsonBlock, Spinner } from "./bits";
export { LongMessageText, MessageBlocks, MessageBlockView, ImageBlockView } from "./message-blocks";
export { countChanges, diffHunks, patchFiles, readDiffLayout, type DisplayHunk, type PatchFile } from "./diff";
export { ChangeCounts, DiffView, HunksView, PatchFilesView, type FileChange } from "./diff-view";
export { cleanTerminalText, stripAnsi, toolCategory, toolOutputText, unfence, type ToolCategory } from "./tool-text";
export { ToolCallCard, ToolOutputBox, ToolStatusIcon, toolIcons } from "./tool-card";
export { hostOf, questionDefaults, validateQuestionAnswers } from "./questions";
export { PermissionCard } from "./permission-card";
export { QuestionCard, QuestionFieldInput } from "./question-card";
export {
  CompactionRow,
  ReplayDivider,
  ThoughtRow,
  TranscriptItemView,
  TranscriptItems,
  type AnswerPermission,
  type AnswerQuestion,
  type TranscriptItemsProps,
} from "./transcript-items";
export { QueuedMessageRow, SessionStatusStrip } from "./status-strip";
export { ContextUsageRing, SessionControls, contextFraction, sessionControls, type SessionControl } from "./session-controls";
export { useSessionAnswers, type SessionAnswers } from "./answers";
