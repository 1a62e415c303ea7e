export * from "./types";
export {
  applySessionEvent,
  emptyTranscript,
  isTranscriptEventKind,
  relayedEventKinds,
  terminalOutputLimit,
  type RelayedEventKind,
} from "./fold";
export {
  blobText,
  commandOf,
  firstTextLine,
  isBlobReference,
  ownToolName,
  ownToolTitle,
  readContentBlock,
  readContentBlocks,
  readQuestionSchema,
  readToolContent,
  toolDisplayTitle,
} from "./blocks";
