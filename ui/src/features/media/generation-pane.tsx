import { useMemo, type ReactNode } from "react";
import type { Capability } from "@/agent/api/fleet";
import { shortModelName } from "@/look/display";
import { useAppStore } from "@/store";
import type { GenerationSlot, GenerationSlotName } from "@/store/types";
import { ModelRow, NoModelServing } from "@/features/model-picker";
import { PaneColumn, PaneHint, PaneStatusLines, ResultList } from "./pane-pieces";

/** What sets one generation pane apart from the others. */
export interface PaneSpec {
  slot: GenerationSlotName;
  modality: string;
  kind: string;
  emptyLabel: string;
  emptyTitle: string;
  hint: string;
  verb: string;
}

export interface PaneModels {
  slot: GenerationSlot;
  available: Capability[];
  hasModel: boolean;
  /** A model is available and selected, and the slot is not busy: only the input is missing. */
  ready: boolean;
}

export function usePaneModels(spec: PaneSpec): PaneModels {
  const slot = useAppStore((s) => s[spec.slot]);
  const capabilities = useAppStore((s) => s.capabilities);
  const available = useMemo(() => capabilities.filter((c) => c.kind === spec.kind), [capabilities, spec.kind]);
  const hasModel = available.length > 0;
  return { slot, available, hasModel, ready: hasModel && !slot.generating && slot.selected !== null };
}

/** The frame every generation pane shares: model row, results or hint, status and the pane's input. */
export function GenerationPane({
  spec,
  models,
  results,
  controls,
  input,
}: {
  spec: PaneSpec;
  models: PaneModels;
  results: ReactNode[];
  controls?: ReactNode;
  input: ReactNode;
}) {
  const { slot, available, hasModel } = models;
  const selected = slot.selected;
  const subline = selected ? `${spec.verb} ${shortModelName(selected.identifier)} · ${selected.node}` : "Choose a model above";
  let body: ReactNode;
  if (!hasModel) body = <NoModelServing title={spec.emptyTitle} />;
  else if (results.length === 0) body = <PaneHint line={spec.hint} subline={subline} />;
  else body = <ResultList>{results}</ResultList>;
  return (
    <PaneColumn>
      <ModelRow selected={selected} available={available} emptyLabel={spec.emptyLabel} slot={spec.slot} modality={spec.modality} />
      {body}
      <PaneStatusLines status={slot.status} error={slot.error} />
      {controls}
      {input}
    </PaneColumn>
  );
}

export function InputRow({ children }: { children: ReactNode }) {
  return <div style={{ display: "flex", alignItems: "flex-end", gap: 10, marginBottom: 20 }}>{children}</div>;
}

export const paneSpecs = {
  image: {
    slot: "image",
    modality: "image",
    kind: "CAPABILITY_KIND_IMAGE_GENERATION",
    emptyLabel: "no image model on your fleet",
    emptyTitle: "No device on your account draws yet",
    hint: "Describe something and your fleet will draw it.",
    verb: "Rendering on",
  },
  video: {
    slot: "video",
    modality: "video",
    kind: "CAPABILITY_KIND_VIDEO_GENERATION",
    emptyLabel: "no video model on your fleet",
    emptyTitle: "No device on your account renders video yet",
    hint: "Describe a scene and your fleet will render a clip.",
    verb: "Rendering on",
  },
  threeDimensional: {
    slot: "threeDimensional",
    modality: "3d",
    kind: "CAPABILITY_KIND_MODEL_3D_GENERATION",
    emptyLabel: "no 3D model on your fleet",
    emptyTitle: "No device on your account lifts 3D yet",
    hint: "Pick a photo of an object and your fleet lifts it into a 3D model.",
    verb: "Lifting on",
  },
  music: {
    slot: "music",
    modality: "music",
    kind: "CAPABILITY_KIND_MUSIC_GENERATION",
    emptyLabel: "no music model on your fleet",
    emptyTitle: "No device on your account makes music yet",
    hint: "Describe a song and your fleet will write and sing it.",
    verb: "Rendering on",
  },
  voice: {
    slot: "voice",
    modality: "voice",
    kind: "CAPABILITY_KIND_TEXT_TO_SPEECH",
    emptyLabel: "no voice model on your fleet",
    emptyTitle: "No device on your account speaks yet",
    hint: "Write something and your fleet will say it.",
    verb: "Speaking with",
  },
  transcription: {
    slot: "transcription",
    modality: "speechToText",
    kind: "CAPABILITY_KIND_SPEECH_TO_TEXT",
    emptyLabel: "no transcription model on your fleet",
    emptyTitle: "No device on your account listens yet",
    hint: "Record something and your fleet will write it down.",
    verb: "Listening with",
  },
} as const satisfies Record<string, PaneSpec>;
