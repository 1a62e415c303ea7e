// Paths, URIs and addresses as the session views show and follow them.

/** The path relative to the session's folder when it lies inside it, "." for the folder itself. */
export function relativeToWorkspace(path: string, workspace: string): string {
  const root = workspace.replace(/[/\\]+$/, "");
  if (path === "" || root === "") return path;
  for (const candidate of [path, "/" + path]) {
    if (candidate === root) return ".";
    if (candidate.startsWith(root + "/")) return candidate.slice(root.length + 1);
  }
  return path;
}

function decodeOrKeep(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The last segment of a URI's path, percent-decoded (kept as it is when the encoding is malformed). */
export function fileNameOfUri(uri: string): string {
  const bare = uri.split(/[?#]/, 1)[0] ?? "";
  const segment = bare.split(/[/\\]/).pop() ?? "";
  const name = decodeOrKeep(segment);
  return name === "" ? uri : name;
}

const schemePattern = /^[a-z][a-z0-9+.-]*:/i;

/** The local path a URI names: a file URI's path, or a text without a scheme; null for any other scheme. */
export function localPathOfUri(uri: string): string | null {
  if (/^file:\/\//i.test(uri)) {
    try {
      return decodeOrKeep(new URL(uri).pathname);
    } catch {
      return uri.slice("file://".length);
    }
  }
  if (schemePattern.test(uri)) return null;
  return uri;
}

/** True for http and https addresses, the only ones from the agent that the page hands to the browser. */
export function isWebAddress(uri: string): boolean {
  return /^https?:/i.test(uri.trim());
}

export function hasScheme(text: string): boolean {
  return schemePattern.test(text);
}
