import { useState, type ReactNode } from "react";
import type { ArtifactFile } from "@/agent/api/media";
import { byteSize } from "@/look/display";
import { Pill } from "@/kit";
import { copyText, SaveCopyButton } from "@/features/files";
import { GlbModelViewer, playAudio, stopAudio, usePlayingKey } from "@/features/media-processing";
import type { GeneratedImage, GeneratedModel, GeneratedSpeech, GeneratedTrack, Transcription } from "@/store/types";
import { FileLine, ResultCard } from "./pane-pieces";

export const speechPillColor = "#34D399";

export function fileBlob(file: ArtifactFile): Blob {
  if (!file.blob) throw new Error("could not save");
  return file.blob;
}

const prompt = (text: string) => <div style={{ fontSize: 13, overflowWrap: "anywhere", whiteSpace: "pre-wrap" }}>{text}</div>;

export function ImageResultCard({ generated }: { generated: GeneratedImage }) {
  const [broken, setBroken] = useState(false);
  const { file } = generated;
  const { artifact } = file;
  return (
    <ResultCard label={generated.prompt}>
      {broken ? (
        <div style={{ fontSize: 13, color: "var(--text-muted)" }}>{artifact.mediaType} — saved, but this window cannot display it</div>
      ) : (
        <img
          src={file.url}
          alt={generated.prompt}
          onError={() => setBroken(true)}
          style={{ display: "block", maxHeight: 520, maxWidth: "100%", borderRadius: 8, margin: "0 auto" }}
        />
      )}
      <div style={{ height: 12 }} />
      {prompt(generated.prompt)}
      <div style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 6 }}>
        <FileLine name={artifact.fileName} bytes={artifact.sizeBytes} style={{ flex: 1, minWidth: 0 }} />
        <SaveCopyButton fileName={artifact.fileName} getBlob={() => fileBlob(file)} />
      </div>
    </ResultCard>
  );
}

function PlayButton({ file }: { file: ArtifactFile }) {
  const playing = usePlayingKey() === file.artifact.fileName;
  return (
    <button
      type="button"
      className="no-select"
      onClick={() => (playing ? stopAudio() : playAudio(file.artifact.fileName, file.url))}
      style={{
        borderRadius: 10,
        padding: "10px 16px",
        fontSize: 13,
        fontWeight: 500,
        flexShrink: 0,
        background: playing ? "var(--text)" : "var(--surface-raised)",
        color: playing ? "var(--background)" : "var(--text)",
      }}
    >
      {playing ? "Stop" : "Play"}
    </button>
  );
}

function SoundCard({ text, file, before, after }: { text: string; file: ArtifactFile; before?: ReactNode; after?: ReactNode }) {
  const { artifact } = file;
  return (
    <ResultCard label={text}>
      <div style={{ display: "flex", alignItems: "center" }}>
        <PlayButton file={file} />
        <div style={{ flex: 1, minWidth: 0, marginLeft: 14, marginRight: 10 }}>
          {prompt(text)}
          <div style={{ display: "flex", alignItems: "center", gap: 6, marginTop: 4 }}>
            {before}
            <FileLine name={artifact.fileName} bytes={artifact.sizeBytes} />
          </div>
        </div>
        <SaveCopyButton fileName={artifact.fileName} getBlob={() => fileBlob(file)} />
      </div>
      {after}
    </ResultCard>
  );
}

export function TrackResultCard({ track }: { track: GeneratedTrack }) {
  const lyrics =
    track.lyrics.trim() === "" ? undefined : (
      <div style={{ fontSize: 12, color: "var(--text-muted)", marginTop: 10, whiteSpace: "pre-wrap" }}>{track.lyrics}</div>
    );
  return <SoundCard text={track.prompt} file={track.file} after={lyrics} />;
}

export function SpeechResultCard({ speech }: { speech: GeneratedSpeech }) {
  const voice = speech.voice === "" ? undefined : <Pill text={speech.voice} color={speechPillColor} />;
  return <SoundCard text={speech.prompt} file={speech.file} before={voice} />;
}

export function ModelResultCard({ generated }: { generated: GeneratedModel }) {
  const { file } = generated;
  const { artifact } = file;
  return (
    <ResultCard label={generated.prompt}>
      {file.blob && <GlbModelViewer bytes={file.blob} />}
      <div style={{ display: "flex", alignItems: "center", marginTop: 12 }}>
        {generated.inputImageUrl !== "" && (
          <img
            src={generated.inputImageUrl}
            alt=""
            style={{ width: 72, height: 72, objectFit: "cover", borderRadius: 8, marginRight: 14, flexShrink: 0 }}
          />
        )}
        <div style={{ flex: 1, minWidth: 0, marginRight: 10 }}>
          {prompt(generated.prompt)}
          <FileLine name={artifact.fileName} bytes={artifact.sizeBytes} suffix=" · textured GLB" style={{ marginTop: 4 }} />
          <div style={{ fontSize: 11, color: "var(--text-faint)" }}>
            a saved copy opens in any glTF viewer — Blender, Windows 3D Viewer, macOS Quick Look
          </div>
        </div>
        <SaveCopyButton fileName={artifact.fileName} getBlob={() => fileBlob(file)} />
      </div>
    </ResultCard>
  );
}

export function TranscriptionCard({ transcription }: { transcription: Transcription }) {
  const [note, setNote] = useState<string | null>(null);
  const faint = { fontSize: 11, color: "var(--text-faint)" } as const;
  return (
    <ResultCard label={transcription.sourceLabel}>
      <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
        <span style={{ ...faint, overflowWrap: "anywhere" }}>{transcription.sourceLabel}</span>
        <span style={{ flex: 1 }} />
        {note !== null && <span style={faint}>{note}</span>}
        <button
          type="button"
          className="no-select"
          onClick={() => void copyText(transcription.text).then((copied) => setNote(copied ? "copied" : "could not copy"))}
          style={{ borderRadius: 8, background: "var(--surface-raised)", padding: "6px 12px", fontSize: 11, flexShrink: 0 }}
        >
          Copy
        </button>
      </div>
      <div style={{ fontSize: 13, marginTop: 8, whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}>{transcription.text}</div>
    </ResultCard>
  );
}

export function totalSize(files: ArtifactFile[]): string {
  return byteSize(files.reduce((sum, file) => sum + file.artifact.sizeBytes, 0));
}
