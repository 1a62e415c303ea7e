import {
  deleteGenerationRequest,
  fetchArtifactBlob,
  fetchGenerations,
  readArtifact,
  transcribeRequest,
  type ArtifactFile,
} from "@/agent/api/media";
import { errorMessage } from "@/agent/errors";
import { createStreamHandle, postStream } from "@/agent/events";
import { readText, readObject } from "@/agent/read";
import { emptyGenerationSlot, type GenerationSlot, type GenerationSlotName, type GenerationSlice } from "../state/generation";
import { notifyQuietly, overlayAddressOf } from "../shared";
import type { AppState, GetState, SetState, SliceCreator } from "../types";

export {
  emptyGenerationSlot,
  generationSlots,
  type GenerationSlot,
  type GenerationSlotName,
  type GeneratedImage,
  type GeneratedClip,
  type GeneratedModel,
  type GeneratedTrack,
  type GeneratedSpeech,
  type Transcription,
  type GenerationSlice,
} from "../state/generation";

interface GenerationRun {
  slot: Exclude<GenerationSlotName, "transcription">;
  fields: Partial<Record<"prompt" | "lyrics" | "inputImageBase64" | "inputImageMediaType" | "voice" | "quality", string>>;
  sending: (node: string) => string;
  started: (node: string) => string;
  name: string;
  deliver: (files: ArtifactFile[]) => void;
}

function patchSlot(set: SetState, get: GetState, slot: GenerationSlotName, patch: Partial<GenerationSlot>): void {
  set({ [slot]: { ...get()[slot], ...patch } } as Partial<AppState>);
}

async function runGeneration(set: SetState, get: GetState, run: GenerationRun): Promise<void> {
  const capability = get()[run.slot].selected;
  if (!capability) return;
  const nodeAddress = overlayAddressOf(get(), capability);
  if (nodeAddress === null) {
    patchSlot(set, get, run.slot, { error: `${capability.node} is not reachable on the overlay right now` });
    return;
  }
  const node = capability.node;
  patchSlot(set, get, run.slot, { generating: true, error: null, status: run.sending(node) });
  const body = {
    node,
    nodeAddress,
    capability: capability.identifier,
    prompt: "",
    lyrics: "",
    inputImageBase64: "",
    inputImageMediaType: "",
    voice: "",
    quality: "",
    ...run.fields,
  };
  const files: ArtifactFile[] = [];
  const firstTries: Promise<void>[] = [];
  const fail = (error: unknown, fileName: string) =>
    patchSlot(set, get, run.slot, { error: errorMessage(error, `could not read back ${fileName}`) });

  const outcome = await postStream("/api/generate", body, createStreamHandle(), (name, value) => {
    if (name === "started") {
      patchSlot(set, get, run.slot, { generating: true, status: run.started(node) });
    } else if (name === "artifact") {
      const artifact = readArtifact(value);
      const placeholder: ArtifactFile = { artifact, blob: null, url: "" };
      files.push(placeholder);
      firstTries.push(
        fetchArtifactBlob(artifact).then(
          (loaded) => {
            const at = files.indexOf(placeholder);
            if (at >= 0) files[at] = loaded;
          },
          (error: unknown) => fail(error, artifact.fileName),
        ),
      );
    } else if (name === "failed") {
      patchSlot(set, get, run.slot, { error: readText(readObject(value).reason) });
    }
  });
  if (outcome.error !== null) patchSlot(set, get, run.slot, { error: outcome.error });

  // A download still under way when the stream ends is awaited first, so that
  // the one retry below follows a failed attempt instead of joining it.
  await Promise.all(firstTries);
  const kept: ArtifactFile[] = [];
  for (const entry of files) {
    if (entry.url !== "") {
      kept.push(entry);
      continue;
    }
    try {
      kept.push(await fetchArtifactBlob(entry.artifact));
    } catch (error) {
      fail(error, entry.artifact.fileName);
    }
  }
  run.deliver(kept);
  patchSlot(set, get, run.slot, { generating: false, status: null });

  if (outcome.error === null && kept.length > 0) {
    notifyQuietly(`${run.name} ready`, kept.length === 1 ? `one artifact from ${node}` : `${kept.length} artifacts from ${node}`);
  } else if (outcome.error !== null) {
    notifyQuietly(`${run.name} failed`, outcome.error);
  }
}

export const createGenerationSlice: SliceCreator<GenerationSlice> = (set, get) => ({
  image: emptyGenerationSlot,
  video: emptyGenerationSlot,
  threeDimensional: emptyGenerationSlot,
  music: emptyGenerationSlot,
  voice: emptyGenerationSlot,
  transcription: emptyGenerationSlot,
  imageQuality: "balanced",
  videoQuality: "balanced",
  generatedImages: [],
  generatedClips: [],
  generatedModels: [],
  generatedTracks: [],
  generatedSpeech: [],
  transcriptions: [],
  storedGenerations: [],
  generationsDirectory: "",
  generationsError: null,
  setImageQuality(quality) {
    set({ imageQuality: quality });
  },
  setVideoQuality(quality) {
    set({ videoQuality: quality });
  },
  async refreshGenerations() {
    try {
      const answer = await fetchGenerations();
      set({ generationsDirectory: answer.directory, storedGenerations: answer.generations, generationsError: null });
    } catch (error) {
      set({ generationsError: errorMessage(error, "could not list past generations") });
    }
  },
  async deleteGeneration(id) {
    try {
      await deleteGenerationRequest(id);
      set({ storedGenerations: get().storedGenerations.filter((g) => g.identifier !== id), generationsError: null });
    } catch (error) {
      set({ generationsError: errorMessage(error, "could not delete this generation") });
    }
  },
  async transcribe(audioBase64, mediaType, sourceLabel) {
    const capability = get().transcription.selected;
    if (!capability) return;
    const nodeAddress = overlayAddressOf(get(), capability);
    if (nodeAddress === null) {
      patchSlot(set, get, "transcription", { error: `${capability.node} is not reachable on the overlay right now` });
      return;
    }
    patchSlot(set, get, "transcription", { generating: true, error: null, status: `${capability.node} is listening…` });
    try {
      const text = await transcribeRequest({
        node: capability.node,
        nodeAddress,
        capability: capability.identifier,
        inputAudioBase64: audioBase64,
        inputAudioMediaType: mediaType,
      });
      set({ transcriptions: [{ sourceLabel, text: text.trim() === "" ? "(nothing recognized)" : text }, ...get().transcriptions] });
    } catch (error) {
      patchSlot(set, get, "transcription", { error: errorMessage(error, "the transcription failed") });
    } finally {
      patchSlot(set, get, "transcription", { generating: false, status: null });
    }
  },
  generateImage(prompt) {
    return runGeneration(set, get, {
      slot: "image",
      fields: { prompt, quality: get().imageQuality },
      sending: (node) => `sending the prompt to ${node}…`,
      started: (node) => `${node} is rendering — this can take a few minutes`,
      name: "Image",
      deliver: (files) => set({ generatedImages: [...files.map((file) => ({ prompt, file })), ...get().generatedImages] }),
    });
  },
  generateVideo(prompt) {
    return runGeneration(set, get, {
      slot: "video",
      fields: { prompt, quality: get().videoQuality },
      sending: (node) => `sending the prompt to ${node}…`,
      started: (node) => `${node} is rendering the clip — this can take a while`,
      name: "Video",
      deliver: (files) => {
        if (files.length === 0) return;
        const sorted = files.slice().sort((a, b) => a.artifact.index - b.artifact.index);
        set({ generatedClips: [{ prompt, files: sorted }, ...get().generatedClips] });
      },
    });
  },
  generateMusic(description, lyrics) {
    return runGeneration(set, get, {
      slot: "music",
      fields: { prompt: description, lyrics },
      sending: (node) => `sending the song to ${node}…`,
      started: (node) => `${node} is composing and rendering — a song takes a while`,
      name: "Music",
      deliver: (files) =>
        set({ generatedTracks: [...files.map((file) => ({ prompt: description, lyrics, file })), ...get().generatedTracks] }),
    });
  },
  generateSpeech(text, voice) {
    return runGeneration(set, get, {
      slot: "voice",
      fields: { prompt: text, voice },
      sending: (node) => `sending the text to ${node}…`,
      started: (node) => `${node} is speaking…`,
      name: "Speech",
      deliver: (files) => set({ generatedSpeech: [...files.map((file) => ({ prompt: text, voice, file })), ...get().generatedSpeech] }),
    });
  },
  generateThreeDimensional(imageBase64, mediaType, prompt, inputImageUrl) {
    return runGeneration(set, get, {
      slot: "threeDimensional",
      fields: { prompt, inputImageBase64: imageBase64, inputImageMediaType: mediaType },
      sending: (node) => `sending the image to ${node}…`,
      started: (node) => `${node} is lifting the image into 3D — minutes, not seconds`,
      name: "3D model",
      deliver: (files) =>
        set({
          generatedModels: [...files.map((file) => ({ prompt, inputImageUrl, file })), ...get().generatedModels],
        }),
    });
  },
});
