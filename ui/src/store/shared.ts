// Helpers that several slices use. No slice owns this module, so slices
// depend on it and never on each other.
import type { Capability } from "@/agent/api/fleet";
import { notifyIfUnfocused } from "@/look/notify";
import type { AppState, SelectionSlot } from "./types";

/** The selection slot a modality's work uses, or null. */
export function slotOf(modality: string): SelectionSlot | null {
  switch (modality) {
    case "chat":
      return "chat";
    case "image":
    case "video":
    case "music":
    case "voice":
      return modality;
    case "3d":
      return "threeDimensional";
    case "speechToText":
      return "transcription";
    default:
      return null;
  }
}

export function overlayAddressOf(state: AppState, capability: Capability): string | null {
  const node = state.nodes.find((n) => n.hostname === capability.node);
  return node && node.overlayAddress !== "" ? node.overlayAddress : null;
}

/** Desktop notices are a courtesy; outside a window (tests, workers) they are skipped. */
export function notifyQuietly(title: string, body: string): void {
  try {
    notifyIfUnfocused(title, body);
  } catch {
    // No document to ask about focus.
  }
}

/** True when two values read from the agent hold the same data: plain objects, arrays and
 *  primitives compared member by member. */
export function sameData(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    if (a.length !== other.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameData(a[i], other[i])) return false;
    return true;
  }
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) {
    if (!Object.prototype.hasOwnProperty.call(b, key) || !sameData((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}

/** `next`, or `previous` when a new read brought the same data: what is drawn from it (a list
 *  of thousands of models, devices or chats) is then not worked out and drawn again. */
export function keepSame<T>(previous: T, next: T): T {
  return sameData(previous, next) ? previous : next;
}
