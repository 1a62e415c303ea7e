import { useEffect, useState, type CSSProperties } from "react";
import { fetchArtifactBlob, useArtifactBlob, type Artifact } from "@/agent/api/media";
import { GlbModelViewer, playAudio, stopAudio, usePlayingKey } from "@/features/media-processing";
import { byteSize } from "@/look/display";

/** Sixteen frames a second for a clip that arrives as single images. */
export const clipFrameMs = 1000 / 16;

const box: CSSProperties = { display: "block", width: "100%", borderRadius: 10, border: "1px solid var(--border)" };
const fileLine = (artifact: Artifact) => `${artifact.fileName} · ${byteSize(artifact.sizeBytes)}`;

export function ArtifactLoading({ what }: { what: string }) {
  return (
    <div
      style={{
        minHeight: 60,
        borderRadius: 10,
        background: "var(--surface)",
        border: "1px solid var(--border)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        fontSize: 12,
        color: "var(--text-faint)",
      }}
    >
      {`loading ${what}…`}
    </div>
  );
}

export function ArtifactImage({ artifact }: { artifact: Artifact }) {
  const file = useArtifactBlob(artifact);
  if (!file) return <ArtifactLoading what={artifact.fileName} />;
  return <img src={file.url} alt={artifact.fileName} style={box} />;
}

export function ArtifactVideo({ artifact }: { artifact: Artifact }) {
  const file = useArtifactBlob(artifact);
  if (!file) return <ArtifactLoading what={artifact.fileName} />;
  return (
    <video
      src={file.url}
      aria-label={artifact.fileName}
      autoPlay
      loop
      muted
      playsInline
      style={box}
      onClick={(event) => {
        const video = event.currentTarget;
        if (video.paused) void video.play().catch(() => undefined);
        else video.pause();
      }}
    />
  );
}

export function ArtifactAudio({ artifact }: { artifact: Artifact }) {
  const file = useArtifactBlob(artifact);
  const playing = usePlayingKey() === artifact.url;
  return (
    <button
      type="button"
      disabled={!file}
      onClick={() => {
        if (playing) stopAudio();
        else if (file) playAudio(artifact.url, file.url);
      }}
      style={{
        display: "inline-flex",
        alignItems: "center",
        gap: 10,
        alignSelf: "flex-start",
        borderRadius: 10,
        background: "var(--surface)",
        border: "1px solid var(--border)",
        padding: "10px 14px",
      }}
    >
      <span>{playing ? "◼ Stop" : "▶ Play"}</span>
      <span style={{ fontSize: 12, color: "var(--text-muted)" }}>{fileLine(artifact)}</span>
    </button>
  );
}

export function ArtifactModel({ artifact }: { artifact: Artifact }) {
  const file = useArtifactBlob(artifact);
  if (!file?.blob) return <ArtifactLoading what={artifact.fileName} />;
  return (
    <div style={{ ...box, overflow: "hidden" }}>
      <GlbModelViewer bytes={file.blob} />
    </div>
  );
}

/** Frames of one generated clip, fetched together and played in order of their index. */
export function FrameClip({ frames }: { frames: Artifact[] }) {
  const sorted = [...frames].sort((a, b) => a.index - b.index);
  const sequence = sorted.map((f) => f.url).join("\n");
  // What arrived, and the frame shown, belong to one frame list; a new list starts afresh.
  const [loaded, setLoaded] = useState<{ sequence: string; urls: string[] }>({ sequence: "", urls: [] });
  const [step, setStep] = useState({ sequence: "", at: 0 });
  const [playing, setPlaying] = useState(true);

  useEffect(() => {
    let live = true;
    void Promise.allSettled(sorted.map((frame) => fetchArtifactBlob(frame))).then((results) => {
      if (!live) return;
      setLoaded({ sequence, urls: results.flatMap((r) => (r.status === "fulfilled" ? [r.value.url] : [])) });
    });
    return () => {
      live = false;
    };
    // The frames are identified by their addresses in order.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sequence]);

  const urls = loaded.sequence === sequence ? loaded.urls : [];
  const count = urls.length;
  const shown = step.sequence === sequence ? step.at % Math.max(count, 1) : 0;
  useEffect(() => {
    if (!playing || count < 2) return;
    const timer = setInterval(
      () => setStep((now) => ({ sequence, at: ((now.sequence === sequence ? now.at : 0) + 1) % count })),
      clipFrameMs,
    );
    return () => clearInterval(timer);
  }, [playing, count, sequence]);

  if (count === 0) return <ArtifactLoading what="the clip" />;
  return (
    <img
      src={urls[shown]}
      alt="generated clip"
      style={{ ...box, cursor: "pointer" }}
      onClick={() => setPlaying((now) => !now)}
    />
  );
}

const isImage = (a: Artifact) => a.mediaType.startsWith("image/");

function isModel(artifact: Artifact): boolean {
  return artifact.mediaType === "model/gltf-binary" || artifact.fileName.toLowerCase().endsWith(".glb");
}

/** What a tool call made: pictures, clips, sounds and models, each drawn as what it is. */
export function ArtifactViews({ artifacts }: { artifacts: Artifact[] }) {
  if (artifacts.filter(isImage).length > 4 && artifacts.every(isImage)) return <FrameClip frames={artifacts} />;
  return (
    <>
      {artifacts.map((artifact, index) => {
        const key = `${artifact.url}-${index}`;
        if (isImage(artifact)) return <ArtifactImage key={key} artifact={artifact} />;
        if (artifact.mediaType.startsWith("video/")) return <ArtifactVideo key={key} artifact={artifact} />;
        if (artifact.mediaType.startsWith("audio/")) return <ArtifactAudio key={key} artifact={artifact} />;
        if (isModel(artifact)) return <ArtifactModel key={key} artifact={artifact} />;
        return (
          <div key={key} style={{ fontSize: 12, color: "var(--text-muted)" }}>
            {fileLine(artifact)}
          </div>
        );
      })}
    </>
  );
}
