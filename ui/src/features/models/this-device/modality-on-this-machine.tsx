import { ModalitySetupCard, useThisMachine, type SetupCardModality } from "@/features/setup-card";
import { TitledSectionCard } from "@/kit";
import { modalityLabel, resultUnit } from "@/look/display";
import { LanguageModelChooser } from "./language-model-chooser";

const subtitles: Record<string, string> = {
  chat: "The model your devices chat with. Serving replaces the previous chat model.",
  coding: "Completes code for your editor plugins. Serves beside the chat model — the two run together.",
  image: "Images and video share one engine on this machine — serving one replaces the other.",
  video: "Images and video share one engine on this machine — serving one replaces the other.",
  voice: "Speaks for every device on your account — no GPU needed, voices run on the processor.",
  speechToText: "Turns speech into text for every device on your account — record or pick audio in the Transcribe tab.",
};

/** One modality set up on this computer: its chooser for language models, its setup card for the rest. */
export function ModalityOnThisMachine({ modality }: { modality: string }) {
  const machine = useThisMachine();
  let content;
  if (!machine.setup) {
    content = <p style={{ fontSize: 13, color: "var(--text-faint)" }}>Looking at this machine…</p>;
  } else if (modality === "chat" || modality === "coding") {
    content = <LanguageModelChooser machine={machine} modality={modality} />;
  } else {
    content = <ModalitySetupCard machine={machine} modality={modality as SetupCardModality} resultUnit={resultUnit(modality)} />;
  }
  return (
    <TitledSectionCard title={`${modalityLabel(modality)} on this machine`} subtitle={subtitles[modality]}>
      {content}
    </TitledSectionCard>
  );
}
