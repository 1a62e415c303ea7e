// Saving, picking, opening and copying: through the shell's plugins inside the shell, through the
// browser's own ways outside it.
import { homeDir, insideNativeShell, join, openDialog, openPath, openUrl, readFile, saveDialog, statFile, writeFile } from "@/bridge";

export { copyText } from "@/look/clipboard";

export interface PickedFile {
  name: string;
  bytes: Uint8Array;
}

/** A file the user picked, dropped or pasted: measured, and read only when asked. */
export interface FileToRead {
  name: string;
  /** Its length in bytes as the system states it before reading. */
  size: number;
  /** The type the browser gave it, "" when none is known. */
  type: string;
  read(): Promise<Uint8Array>;
}

/** A file the browser handed over (a drop, a paste, a file input). */
export function browserFile(file: File, name = file.name): FileToRead {
  return { name, size: file.size, type: file.type, read: async () => new Uint8Array(await file.arrayBuffer()) };
}

/** "saved", null when the user cancelled, or the error text. */
export type SaveOutcome = "saved" | null | string;

export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message !== "") return error.message;
  if (typeof error === "string" && error !== "") return error;
  return fallback;
}

/** The last segment of a path, at backslashes when it holds one. */
export function fileNameOf(path: string): string {
  const separator = path.includes("\\") ? "\\" : "/";
  return path.slice(path.lastIndexOf(separator) + 1);
}

export async function saveFile(fileName: string, blob: Blob): Promise<SaveOutcome> {
  try {
    if (!insideNativeShell()) {
      const url = URL.createObjectURL(blob);
      try {
        const link = document.createElement("a");
        link.href = url;
        link.download = fileName;
        link.click();
      } finally {
        // The click has handed the object to the download; the address is no longer needed.
        setTimeout(() => URL.revokeObjectURL(url), 0);
      }
      return "saved";
    }
    const path = await saveDialog({ defaultPath: fileName });
    if (path === null) return null;
    await writeFile(path, new Uint8Array(await blob.arrayBuffer()));
    return "saved";
  } catch (error) {
    return failureText(error, "could not save");
  }
}

/** Lets the user choose files with a file input; a cancelled chooser gives an empty list. */
function chooseInBrowser(accept: string | null, multiple: boolean): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = multiple;
    if (accept !== null) input.accept = accept;
    input.addEventListener("change", () => resolve([...(input.files ?? [])]));
    input.addEventListener("cancel", () => resolve([]));
    input.click();
  });
}

const readPicked = async (file: File): Promise<PickedFile> => ({
  name: file.name,
  bytes: new Uint8Array(await file.arrayBuffer()),
});

const readPath = async (path: string): Promise<PickedFile> => ({ name: fileNameOf(path), bytes: await readFile(path) });

export async function openOneFile(title: string, filterName: string, extensions: string[]): Promise<PickedFile | null> {
  if (!insideNativeShell()) {
    const [file] = await chooseInBrowser(extensions.map((extension) => `.${extension}`).join(","), false);
    return file ? readPicked(file) : null;
  }
  const path = await openDialog({ title, multiple: false, directory: false, filters: [{ name: filterName, extensions }] });
  return typeof path === "string" ? readPath(path) : null;
}

export async function openFiles(title: string): Promise<PickedFile[]> {
  if (!insideNativeShell()) return Promise.all((await chooseInBrowser(null, true)).map(readPicked));
  const picked = await openDialog({ title, multiple: true, directory: false });
  if (picked === null) return [];
  const paths = typeof picked === "string" ? [picked] : picked;
  return Promise.all(paths.map(readPath));
}

/** Like `openFiles`, but each file is only measured: the caller reads what it accepts. A file that
 *  cannot be measured reads as its failure. */
export async function pickFiles(title: string): Promise<FileToRead[]> {
  if (!insideNativeShell()) return (await chooseInBrowser(null, true)).map((file) => browserFile(file));
  const picked = await openDialog({ title, multiple: true, directory: false });
  if (picked === null) return [];
  const paths = typeof picked === "string" ? [picked] : picked;
  return Promise.all(
    paths.map(async (path): Promise<FileToRead> => {
      const name = fileNameOf(path);
      try {
        const { size } = await statFile(path);
        return { name, size, type: "", read: () => readFile(path) };
      } catch (error) {
        return { name, size: 0, type: "", read: () => Promise.reject(error instanceof Error ? error : new Error(failureText(error, ""))) };
      }
    }),
  );
}

export async function pickDirectory(title: string): Promise<string | null> {
  if (!insideNativeShell()) return null;
  const path = await openDialog({ title, directory: true, multiple: false });
  return typeof path === "string" ? path : null;
}

/** The product's own folder in the user's home, ~/.quillmar. */
export async function productHomePath(): Promise<string> {
  return join(await homeDir(), ".quillmar");
}

/** Opens a local path in its default program; the shell admits only the product's own files. */
export async function openLocalPath(path: string): Promise<void> {
  if (insideNativeShell()) await openPath(path);
}

function isWebUrl(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/** Opens an address in the system's default handler. Answers null when it went out, or the
 *  shell's reason for refusing it: inside the shell a refused address is never opened a second way. */
export async function openExternalUrl(url: string): Promise<string | null> {
  if (insideNativeShell()) {
    try {
      await openUrl(url);
      return null;
    } catch (error) {
      return failureText(error, "could not open the link");
    }
  }
  // Addresses can come from an agent or a program it ran: outside the shell only web pages open.
  if (!isWebUrl(url)) return `not allowed to open url ${url}`;
  try {
    window.open(url, "_blank", "noopener,noreferrer");
  } catch {
    // Outside the shell there is no other way left to try.
  }
  return null;
}

const base64Slice = 32_768;

/** Base64 of bytes, building the binary text in slices so no call gets more arguments than the engine takes. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += base64Slice) {
    binary += String.fromCharCode(...bytes.subarray(start, start + base64Slice));
  }
  return btoa(binary);
}
