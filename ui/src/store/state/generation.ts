import type { Capability } from "@/agent/api/fleet";
import type { ArtifactFile, StoredGeneration } from "@/agent/api/media";

export interface GenerationSlot {
  selected: Capability | null;
  generating: boolean;
  status: string | null;
  error: string | null;
}

export const emptyGenerationSlot: GenerationSlot = { selected: null, generating: false, status: null, error: null };

export const generationSlots = ["image", "video", "threeDimensional", "music", "voice", "transcription"] as const;
export type GenerationSlotName = (typeof generationSlots)[number];

export interface GeneratedImage {
  prompt: string;
  file: ArtifactFile;
}
export interface GeneratedClip {
  prompt: string;
  files: ArtifactFile[];
}
export interface GeneratedModel {
  prompt: string;
  inputImageUrl: string;
  file: ArtifactFile;
}
export interface GeneratedTrack {
  prompt: string;
  lyrics: string;
  file: ArtifactFile;
}
export interface GeneratedSpeech {
  prompt: string;
  voice: string;
  file: ArtifactFile;
}
export interface Transcription {
  sourceLabel: string;
  text: string;
}

export interface GenerationSlice extends Record<GenerationSlotName, GenerationSlot> {
  imageQuality: string;
  videoQuality: string;
  generatedImages: GeneratedImage[];
  generatedClips: GeneratedClip[];
  generatedModels: GeneratedModel[];
  generatedTracks: GeneratedTrack[];
  generatedSpeech: GeneratedSpeech[];
  transcriptions: Transcription[];
  storedGenerations: StoredGeneration[];
  generationsDirectory: string;
  generationsError: string | null;
  setImageQuality(quality: string): void;
  setVideoQuality(quality: string): void;
  refreshGenerations(): Promise<void>;
  deleteGeneration(id: string): Promise<void>;
  transcribe(audioBase64: string, mediaType: string, sourceLabel: string): Promise<void>;
  generateImage(prompt: string): Promise<void>;
  generateVideo(prompt: string): Promise<void>;
  generateMusic(description: string, lyrics: string): Promise<void>;
  generateSpeech(text: string, voice: string): Promise<void>;
  generateThreeDimensional(imageBase64: string, mediaType: string, prompt: string, inputImageUrl: string): Promise<void>;
}
