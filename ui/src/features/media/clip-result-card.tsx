import { useEffect, useRef, useState } from "react";
import type { GeneratedClip } from "@/store/types";
import { SaveCopyButton } from "@/features/files";
import { FileLine, ResultCard } from "./pane-pieces";
import { fileBlob, totalSize } from "./result-cards";

export const frameRate = 16;

const clipBox = { display: "block", maxHeight: 480, maxWidth: "100%", borderRadius: 8, margin: "0 auto" } as const;

export function isVideoClip(clip: GeneratedClip): boolean {
  if (clip.files.length !== 1) return false;
  const { mediaType, fileName } = clip.files[0]!.artifact;
  return mediaType.startsWith("video/") || fileName.toLowerCase().endsWith(".webm");
}

export function PausedMark() {
  return (
    <div
      aria-hidden
      style={{
        position: "absolute",
        top: "50%",
        left: "50%",
        transform: "translate(-50%, -50%)",
        background: "var(--scrim)",
        borderRadius: 10,
        padding: "10px 16px",
        fontSize: 18,
        pointerEvents: "none",
      }}
    >
      ▶
    </div>
  );
}

export function ClipVideo({ url, prompt }: { url: string; prompt: string }) {
  const video = useRef<HTMLVideoElement>(null);
  const [paused, setPaused] = useState(false);
  const toggle = () => {
    const element = video.current;
    if (!element) return;
    if (paused) {
      void element.play().catch(() => undefined);
      setPaused(false);
    } else {
      element.pause();
      setPaused(true);
    }
  };
  return (
    <div style={{ position: "relative" }}>
      <video ref={video} src={url} aria-label={prompt} autoPlay loop muted playsInline onClick={toggle} style={clipBox} />
      {paused && <PausedMark />}
    </div>
  );
}

export function FrameSequence({ clip }: { clip: GeneratedClip }) {
  const [frame, setFrame] = useState(0);
  const [playing, setPlaying] = useState(true);
  const count = clip.files.length;
  useEffect(() => {
    if (!playing || count <= 1) return;
    const timer = setInterval(() => setFrame((at) => (at + 1) % count), 1000 / frameRate);
    return () => clearInterval(timer);
  }, [playing, count]);
  if (count === 0) {
    return <div style={{ fontSize: 13, color: "var(--text-muted)" }}>the clip arrived in a format this window cannot decode</div>;
  }
  const shown = clip.files[frame % count]!;
  return (
    <div style={{ position: "relative" }} onClick={() => setPlaying((was) => !was)}>
      <img src={shown.url} alt={clip.prompt} style={clipBox} />
      {!playing && <PausedMark />}
    </div>
  );
}

export function ClipResultCard({ clip }: { clip: GeneratedClip }) {
  const video = isVideoClip(clip);
  const first = clip.files[0];
  return (
    <ResultCard label={clip.prompt}>
      {video && first ? <ClipVideo url={first.url} prompt={clip.prompt} /> : <FrameSequence clip={clip} />}
      <div style={{ fontSize: 13, marginTop: 12, overflowWrap: "anywhere", whiteSpace: "pre-wrap" }}>{clip.prompt}</div>
      <div style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 6 }}>
        {video && first ? (
          <FileLine name={first.artifact.fileName} bytes={first.artifact.sizeBytes} style={{ flex: 1, minWidth: 0 }} />
        ) : (
          <div style={{ fontSize: 11, color: "var(--text-faint)", flex: 1 }}>
            {clip.files.length} frames · {totalSize(clip.files)}
          </div>
        )}
        {video && first && <SaveCopyButton fileName={first.artifact.fileName} getBlob={() => fileBlob(first)} label="Save clip…" />}
      </div>
    </ResultCard>
  );
}
