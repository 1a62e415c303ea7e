// The plugin commands the page calls, as plain functions.
import { invoke } from "./core";

export const getVersion = () => invoke<string>("plugin:app|version");

export const openUrl = (url: string) => invoke<void>("plugin:opener|open_url", { url, with: null });
export const openPath = (path: string) => invoke<void>("plugin:opener|open_path", { path, with: null });

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}
export const openDialog = (options: OpenDialogOptions = {}) =>
  invoke<string | string[] | null>("plugin:dialog|open", { options });
export const saveDialog = (options: { defaultPath?: string; title?: string; filters?: DialogFilter[] } = {}) =>
  invoke<string | null>("plugin:dialog|save", { options });
export const message = (text: string, options: { title?: string; kind?: string; buttons?: string } = {}) =>
  invoke<string>("plugin:dialog|message", { message: text, ...options });

export async function readFile(path: string): Promise<Uint8Array> {
  return new Uint8Array(await invoke<ArrayBuffer>("plugin:fs|read_file", { path, options: {} }));
}
export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  size: number;
}
/** The kind and length of a picked file, told without reading it. */
export const statFile = (path: string) => invoke<FileInfo>("plugin:fs|stat", { path, options: {} });
export async function writeFile(path: string, data: Uint8Array, options: { append?: boolean } = {}): Promise<void> {
  await invoke<void>("plugin:fs|write_file", data, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify(options) },
  });
}

const HOME = 21;
const RESOURCE = 11;
export const homeDir = () => invoke<string>("plugin:path|resolve_directory", { directory: HOME });
export const resolveResource = (path: string) =>
  invoke<string>("plugin:path|resolve_directory", { directory: RESOURCE, path });
export const join = (...paths: string[]) => invoke<string>("plugin:path|join", { paths });

export const relaunch = () => invoke<void>("plugin:process|restart");
