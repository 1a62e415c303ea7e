export {
  bytesToBase64,
  copyText,
  fileNameOf,
  openExternalUrl,
  openFiles,
  openLocalPath,
  openOneFile,
  pickDirectory,
  productHomePath,
  saveFile,
  type PickedFile,
  type SaveOutcome,
} from "./files";
export { SaveCopyButton } from "./save-copy-button";
