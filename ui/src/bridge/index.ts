// The page's way to the native side. Everything that needs the shell checks
// `insideNativeShell()` first; outside the shell these calls are never made.

/** Name of the page global that the shell injects before the page's own scripts. */
export const BRIDGE_GLOBAL = "__QUILLMAR__";

export function insideNativeShell(): boolean {
  return typeof window !== "undefined" && Object.prototype.hasOwnProperty.call(window, BRIDGE_GLOBAL);
}

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export async function invoke<T>(cmd: string, args: unknown = {}, options?: InvokeOptions): Promise<T> {
  void cmd;
  void args;
  void options;
  throw new Error("the native bridge is not available yet");
}

export async function pluginFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  void input;
  void init;
  throw new Error("the native bridge is not available yet");
}
