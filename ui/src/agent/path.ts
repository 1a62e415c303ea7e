import { UnsafePathSegmentError } from "./errors";

/**
 * Percent-encodes one identifier for use as a single path segment. "." and ".."
 * are refused: they survive encoding unchanged, and the agent's router would
 * resolve them, so an identifier like ".." could reach another endpoint.
 */
export function pathSegment(value: string | number): string {
  const text = String(value);
  if (text === "." || text === "..") throw new UnsafePathSegmentError(text);
  return encodeURIComponent(text);
}

/** Encodes a slash-separated name segment by segment, keeping its slashes. */
export function pathSegments(value: string): string {
  return value.split("/").map(pathSegment).join("/");
}

export function queryValue(value: string | number | boolean): string {
  return encodeURIComponent(String(value));
}

/**
 * Template tag for agent paths: every interpolated value becomes one encoded
 * segment, e.g. apiPath`/api/conversations/${id}`.
 */
export function apiPath(strings: TemplateStringsArray, ...values: (string | number)[]): string {
  let out = strings[0] ?? "";
  values.forEach((value, i) => {
    out += pathSegment(value) + (strings[i + 1] ?? "");
  });
  return out;
}
