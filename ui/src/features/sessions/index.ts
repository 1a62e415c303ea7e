export * from "./views";
export { SessionScreen, agentVersionText } from "./screen/session-screen";
export { SessionBody, type SessionBodyProps } from "./screen/session-body";
export { SessionPortButton, SessionPullRequestButton } from "./screen/session-buttons";
export { useSessionTranscript, type FollowedTranscript } from "./stream/use-session-transcript";
export { connectionClosedText, followUntilEnded } from "./stream/follow";
export { SessionComposer, type AddFiles, type IncomingFile } from "./composer/composer";
export {
  attachmentWeightCap,
  guessMimeType,
  prepareAttachment,
  releaseAttachment,
  shrinkImage,
  type PreparedAttachment,
} from "./composer/attachments";
export { SlashCommandList, useSlashCommands, type SlashPalette } from "./composer/slash-commands";
export { classifyFileBytes, utf8TextOrNull, type ClassifiedFile } from "./files/classify";
export { filesTouched, type FileTouch } from "./files/files-touched";
export { FileViewerDialog, NumberedText } from "./files/file-viewer";
export { SessionFilesPanel } from "./files/files-panel";
export { RemoteFolderPicker } from "./files/folder-picker";
export { TerminalView } from "./terminal/terminal-view";
export { NewSessionForm } from "./new-session/new-session-form";
export { SessionGroupSection, SessionRow, SessionsScreen } from "./list/sessions-screen";
