import type { Capability } from "@/agent/api/fleet";
import type { SliceCreator } from "../types";

export interface GenerationSlot {
  selected: Capability | null;
  generating: boolean;
  status: string | null;
  error: string | null;
}

export const emptyGenerationSlot: GenerationSlot = { selected: null, generating: false, status: null, error: null };

export const generationSlots = ["image", "video", "threeDimensional", "music", "voice", "transcription"] as const;
export type GenerationSlotName = (typeof generationSlots)[number];

// Generation requests, results and stored generations add their fields and actions here.
export type GenerationSlice = Record<GenerationSlotName, GenerationSlot>;

export const createGenerationSlice: SliceCreator<GenerationSlice> = () => ({
  image: emptyGenerationSlot,
  video: emptyGenerationSlot,
  threeDimensional: emptyGenerationSlot,
  music: emptyGenerationSlot,
  voice: emptyGenerationSlot,
  transcription: emptyGenerationSlot,
});
