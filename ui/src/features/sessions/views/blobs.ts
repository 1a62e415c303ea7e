// Large values the agent service keeps as blobs, fetched when a view asks and
// shared page-wide: each blob is fetched once while its fetch succeeds.
import { fetchSessionBlob } from "@/agent/api/sessions";
import type { SessionBytes } from "@/agent/client";
import { isBlobReference, type TextOrBlob } from "@/transcript";

const texts = new Map<string, Promise<string>>();
const bytes = new Map<string, Promise<SessionBytes>>();

function cached<T>(cache: Map<string, Promise<T>>, key: string, load: () => Promise<T>): Promise<T> {
  const known = cache.get(key);
  if (known) return known;
  const promise = load();
  cache.set(key, promise);
  // A failed fetch leaves no entry, so the next request tries again.
  promise.catch(() => {
    if (cache.get(key) === promise) cache.delete(key);
  });
  return promise;
}

export function fetchBlobBytes(node: string, identifier: string, blob: string): Promise<SessionBytes> {
  return cached(bytes, `${node}/${identifier}/${blob}`, () => fetchSessionBlob(node, identifier, blob));
}

/** The whole text of a value: a text is itself, a blob its bytes decoded as UTF-8. */
export function fetchBlobText(node: string, identifier: string, value: TextOrBlob | null): Promise<string> {
  if (!isBlobReference(value)) return Promise.resolve(value ?? "");
  const blob = value.quillmarBlob;
  return cached(texts, `${node}/${identifier}/${blob}`, async () => {
    const answer = await fetchSessionBlob(node, identifier, blob);
    return new TextDecoder().decode(answer.bytes);
  });
}
