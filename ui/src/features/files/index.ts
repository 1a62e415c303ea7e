export {
  bytesToBase64,
  copyText,
  fileNameOf,
  openExternalUrl,
  openFiles,
  openLocalPath,
  openOneFile,
  pickDirectory,
  saveFile,
  type PickedFile,
  type SaveOutcome,
} from "./files";
export { SaveCopyButton } from "./save-copy-button";
