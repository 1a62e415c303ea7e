import { useEffect, useState, type ReactNode } from "react";
import { AutoGrowField } from "@/kit";
import { stopAudio } from "@/features/media-processing";
import { useAppStore } from "@/store";
import { ClipResultCard } from "./clip-result-card";
import { GenerationPane, InputRow, paneSpecs, usePaneModels, type PaneSpec } from "./generation-pane";
import { QualityPicker, SendButton, VoiceMenu } from "./pane-pieces";
import { ImageResultCard, SpeechResultCard, TrackResultCard } from "./result-cards";

/** A pane whose input is one prompt field and a send button. */
function PromptPane({
  spec,
  placeholder,
  label,
  results,
  controls,
  extra,
  onSend,
}: {
  spec: PaneSpec;
  placeholder: string;
  label: string;
  results: ReactNode[];
  controls?: ReactNode;
  extra?: ReactNode;
  onSend: (prompt: string) => void;
}) {
  const models = usePaneModels(spec);
  const [draft, setDraft] = useState("");
  const canSend = models.ready && draft.trim() !== "";
  const send = () => {
    if (canSend) onSend(draft.trim());
  };
  return (
    <GenerationPane
      spec={spec}
      models={models}
      results={results}
      controls={controls}
      input={
        <InputRow>
          <AutoGrowField value={draft} onChange={setDraft} placeholder={placeholder} maxLines={4} enabled={models.hasModel} onSubmit={send} />
          {extra}
          <SendButton label={label} busy={models.slot.generating} canSend={canSend} onClick={send} />
        </InputRow>
      }
    />
  );
}

function QualityControl({ spec, quality, onPick }: { spec: PaneSpec; quality: string; onPick: (quality: string) => void }) {
  const { hasModel } = usePaneModels(spec);
  return <QualityPicker quality={quality} enabled={hasModel} onPick={onPick} />;
}

export function ImagePane() {
  const results = useAppStore((s) => s.generatedImages);
  const quality = useAppStore((s) => s.imageQuality);
  const setQuality = useAppStore((s) => s.setImageQuality);
  const generate = useAppStore((s) => s.generateImage);
  return (
    <PromptPane
      spec={paneSpecs.image}
      placeholder="Describe an image…"
      label="Generate"
      results={results.map((generated) => (
        <ImageResultCard key={generated.file.url} generated={generated} />
      ))}
      controls={<QualityControl spec={paneSpecs.image} quality={quality} onPick={setQuality} />}
      onSend={(prompt) => void generate(prompt)}
    />
  );
}

export function VideoPane() {
  const results = useAppStore((s) => s.generatedClips);
  const quality = useAppStore((s) => s.videoQuality);
  const setQuality = useAppStore((s) => s.setVideoQuality);
  const generate = useAppStore((s) => s.generateVideo);
  return (
    <PromptPane
      spec={paneSpecs.video}
      placeholder="Describe a clip…"
      label="Generate"
      results={results.map((clip, at) => (
        <ClipResultCard key={clip.files[0]?.url ?? `clip-${results.length - at}`} clip={clip} />
      ))}
      controls={<QualityControl spec={paneSpecs.video} quality={quality} onPick={setQuality} />}
      onSend={(prompt) => void generate(prompt)}
    />
  );
}

/** Leaving a pane that plays sounds silences them. */
function useStopAudioOnLeave(): void {
  useEffect(() => stopAudio, []);
}

export function VoicePane() {
  const spec = paneSpecs.voice;
  const results = useAppStore((s) => s.generatedSpeech);
  const generate = useAppStore((s) => s.generateSpeech);
  const selected = useAppStore((s) => s.voice.selected);
  useStopAudioOnLeave();
  const voices = selected?.voices ?? [];
  // The chosen voice belongs to one list of voices; another list starts again at its first voice.
  const voicesKey = voices.join("\n");
  const [choice, setChoice] = useState({ voicesKey, voice: voices[0] ?? "" });
  const chosen = choice.voicesKey === voicesKey ? choice.voice : (voices[0] ?? "");
  return (
    <PromptPane
      spec={spec}
      placeholder="Write something to say…"
      label="Speak"
      results={results.map((speech) => (
        <SpeechResultCard key={speech.file.url} speech={speech} />
      ))}
      extra={voices.length > 0 && <VoiceMenu voices={voices} chosen={chosen} onChoose={(voice) => setChoice({ voicesKey, voice })} />}
      onSend={(prompt) => void generate(prompt, chosen)}
    />
  );
}

export function MusicPane() {
  const spec = paneSpecs.music;
  const models = usePaneModels(spec);
  const results = useAppStore((s) => s.generatedTracks);
  const generate = useAppStore((s) => s.generateMusic);
  const [lyrics, setLyrics] = useState("");
  const [description, setDescription] = useState("");
  useStopAudioOnLeave();
  const canSend = models.ready && description.trim() !== "";
  const send = () => {
    if (canSend) void generate(description.trim(), lyrics.trim());
  };
  return (
    <GenerationPane
      spec={spec}
      models={models}
      results={results.map((track) => (
        <TrackResultCard key={track.file.url} track={track} />
      ))}
      input={
        <div style={{ display: "flex", flexDirection: "column", marginBottom: 20 }}>
          <div style={{ display: "flex" }}>
            <AutoGrowField
              value={lyrics}
              onChange={setLyrics}
              placeholder="Lyrics (leave empty and the model writes its own)…"
              maxLines={6}
              enabled={models.hasModel}
            />
          </div>
          <div style={{ display: "flex", alignItems: "flex-end", gap: 10, marginTop: 8 }}>
            <AutoGrowField
              value={description}
              onChange={setDescription}
              placeholder="Describe the song — genre, mood, instruments…"
              maxLines={3}
              enabled={models.hasModel}
              onSubmit={send}
            />
            <SendButton label="Generate" busy={models.slot.generating} canSend={canSend} onClick={send} />
          </div>
        </div>
      }
    />
  );
}
