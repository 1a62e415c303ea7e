import { useSyncExternalStore } from "react";

// The page plays one sound at a time: the chat's audio, the music and voice
// results and the gallery all share this player.
let current: HTMLAudioElement | null = null;
let currentKey: string | null = null;
const listeners = new Set<() => void>();
// Raised by every play and stop: a sound still being fetched plays only if nothing was played or
// stopped since it was asked for.
let requests = 0;

function tell(): void {
  for (const listener of listeners) listener();
}

export function stopAudio(): void {
  requests += 1;
  if (current) {
    try {
      current.pause();
    } catch {
      // An element that cannot pause is dropped all the same.
    }
  }
  current = null;
  currentKey = null;
  tell();
}

/** Plays the sound at `url` under `key`, stopping whatever played before. */
export function playAudio(key: string, url: string): void {
  stopAudio();
  const audio = new Audio(url);
  const finished = () => {
    if (current !== audio) return;
    current = null;
    currentKey = null;
    tell();
  };
  audio.addEventListener("ended", finished);
  current = audio;
  currentKey = key;
  tell();
  try {
    void audio.play().catch(finished);
  } catch {
    finished();
  }
}

/** Plays a sound whose bytes still have to be fetched: `load` answers its URL. It plays only if no
 *  other sound was played or stopped meanwhile and `wanted()` still holds (its control is still
 *  shown); a failed fetch plays nothing. */
export async function playWhenLoaded(key: string, load: () => Promise<string>, wanted: () => boolean = () => true): Promise<void> {
  const asked = ++requests;
  let url: string;
  try {
    url = await load();
  } catch {
    return;
  }
  if (asked === requests && wanted()) playAudio(key, url);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The key of the sound that plays now, or null. */
export function usePlayingKey(): string | null {
  return useSyncExternalStore(subscribe, () => currentKey);
}
