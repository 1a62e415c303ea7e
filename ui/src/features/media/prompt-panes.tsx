import { useEffect, useState, type ReactNode } from "react";
import { AutoGrowField } from "@/kit";
import { stopAudio } from "@/features/media-processing";
import { useAppStore } from "@/store";
import { ClipResultCard } from "./clip-result-card";
import { GenerationPane, InputRow, paneSpecs, usePaneModels } from "./generation-pane";
import { QualityPicker, SendButton, VoiceMenu } from "./pane-pieces";
import { ImageResultCard, SpeechResultCard, TrackResultCard } from "./result-cards";

function PromptRow({
  draft,
  setDraft,
  placeholder,
  enabled,
  canSend,
  busy,
  send,
  label,
  extra,
}: {
  draft: string;
  setDraft: (text: string) => void;
  placeholder: string;
  enabled: boolean;
  canSend: boolean;
  busy: boolean;
  send: () => void;
  label: string;
  extra?: ReactNode;
}) {
  return (
    <InputRow>
      <AutoGrowField value={draft} onChange={setDraft} placeholder={placeholder} maxLines={4} enabled={enabled} onSubmit={send} />
      {extra}
      <SendButton label={label} busy={busy} canSend={canSend} onClick={send} />
    </InputRow>
  );
}

export function ImagePane() {
  const spec = paneSpecs.image;
  const models = usePaneModels(spec);
  const results = useAppStore((s) => s.generatedImages);
  const quality = useAppStore((s) => s.imageQuality);
  const setQuality = useAppStore((s) => s.setImageQuality);
  const generate = useAppStore((s) => s.generateImage);
  const [draft, setDraft] = useState("");
  const canSend = models.ready && draft.trim() !== "";
  const send = () => {
    if (canSend) void generate(draft.trim());
  };
  return (
    <GenerationPane
      spec={spec}
      models={models}
      results={results.map((generated) => (
        <ImageResultCard key={generated.file.url} generated={generated} />
      ))}
      controls={<QualityPicker quality={quality} enabled={models.hasModel} onPick={setQuality} />}
      input={
        <PromptRow
          draft={draft}
          setDraft={setDraft}
          placeholder="Describe an image…"
          enabled={models.hasModel}
          canSend={canSend}
          busy={models.slot.generating}
          send={send}
          label="Generate"
        />
      }
    />
  );
}

export function VideoPane() {
  const spec = paneSpecs.video;
  const models = usePaneModels(spec);
  const results = useAppStore((s) => s.generatedClips);
  const quality = useAppStore((s) => s.videoQuality);
  const setQuality = useAppStore((s) => s.setVideoQuality);
  const generate = useAppStore((s) => s.generateVideo);
  const [draft, setDraft] = useState("");
  const canSend = models.ready && draft.trim() !== "";
  const send = () => {
    if (canSend) void generate(draft.trim());
  };
  return (
    <GenerationPane
      spec={spec}
      models={models}
      results={results.map((clip, at) => (
        <ClipResultCard key={clip.files[0]?.url ?? `clip-${results.length - at}`} clip={clip} />
      ))}
      controls={<QualityPicker quality={quality} enabled={models.hasModel} onPick={setQuality} />}
      input={
        <PromptRow
          draft={draft}
          setDraft={setDraft}
          placeholder="Describe a clip…"
          enabled={models.hasModel}
          canSend={canSend}
          busy={models.slot.generating}
          send={send}
          label="Generate"
        />
      }
    />
  );
}

/** Leaving a pane that plays sounds silences them. */
function useStopAudioOnLeave(): void {
  useEffect(() => stopAudio, []);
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

export function VoicePane() {
  const spec = paneSpecs.voice;
  const models = usePaneModels(spec);
  const results = useAppStore((s) => s.generatedSpeech);
  const generate = useAppStore((s) => s.generateSpeech);
  const [draft, setDraft] = useState("");
  useStopAudioOnLeave();
  const voices = models.slot.selected?.voices ?? [];
  // The chosen voice belongs to one list of voices; another list starts again at its first voice.
  const voicesKey = voices.join("\n");
  const [choice, setChoice] = useState({ voicesKey, voice: voices[0] ?? "" });
  const chosen = choice.voicesKey === voicesKey ? choice.voice : (voices[0] ?? "");
  const canSend = models.ready && draft.trim() !== "";
  const send = () => {
    if (canSend) void generate(draft.trim(), chosen);
  };
  return (
    <GenerationPane
      spec={spec}
      models={models}
      results={results.map((speech) => (
        <SpeechResultCard key={speech.file.url} speech={speech} />
      ))}
      input={
        <PromptRow
          draft={draft}
          setDraft={setDraft}
          placeholder="Write something to say…"
          enabled={models.hasModel}
          canSend={canSend}
          busy={models.slot.generating}
          send={send}
          label="Speak"
          extra={
            voices.length > 0 && <VoiceMenu voices={voices} chosen={chosen} onChoose={(voice) => setChoice({ voicesKey, voice })} />
          }
        />
      }
    />
  );
}
