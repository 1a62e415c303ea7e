export {
  browserFile,
  bytesToBase64,
  copyText,
  fileNameOf,
  openExternalUrl,
  openFiles,
  openLocalPath,
  openOneFile,
  pickDirectory,
  pickFiles,
  productHomePath,
  saveFile,
  type FileToRead,
  type PickedFile,
  type SaveOutcome,
} from "./files";
export { SaveCopyButton } from "./save-copy-button";
