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
