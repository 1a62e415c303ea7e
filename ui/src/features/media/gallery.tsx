import { useEffect, useState } from "react";
import { fetchArtifactBlob, useArtifactBlob, type Artifact, type StoredGeneration } from "@/agent/api/media";
import { byteSize } from "@/look/display";
import { Pill, SectionCard, TextAction } from "@/kit";
import { openLocalPath, saveFile } from "@/features/files";
import { GlbModelViewer, playWhenLoaded, stopAudio, usePlayingKey } from "@/features/media-processing";
import { useMounted } from "@/kit/actions";
import { useAppStore } from "@/store";

type StoredFile = StoredGeneration["files"][number];

export const monthNames = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

export function formatGenerationTime(unixSeconds: number): string {
  const at = new Date(unixSeconds * 1000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${at.getDate()} ${monthNames[at.getMonth()]} ${at.getFullYear()} · ${two(at.getHours())}:${two(at.getMinutes())}`;
}

export function fileKindLabel(mediaType: string): string {
  if (mediaType === "model/gltf-binary") return "3D";
  if (mediaType.startsWith("image/")) return "Image";
  if (mediaType.startsWith("audio/")) return "Audio";
  if (mediaType.startsWith("video/")) return "Video";
  return "File";
}

export function previewable(file: Pick<StoredFile, "mediaType">): boolean {
  return file.mediaType.startsWith("image/") || file.mediaType.startsWith("video/") || file.mediaType === "model/gltf-binary";
}

export function storedFileAsArtifact(file: StoredFile): Artifact {
  return { index: 0, mediaType: file.mediaType, fileName: file.fileName, sizeBytes: file.sizeBytes, url: file.url };
}

const headerButton = {
  fontSize: 12,
  color: "var(--text-muted)",
  borderRadius: 8,
  padding: "7px 10px",
} as const;

export function GalleryPane() {
  const generations = useAppStore((s) => s.storedGenerations);
  const directory = useAppStore((s) => s.generationsDirectory);
  const error = useAppStore((s) => s.generationsError);
  const refreshGenerations = useAppStore((s) => s.refreshGenerations);

  useEffect(() => {
    void refreshGenerations();
  }, [refreshGenerations]);

  const files = generations.flatMap((g) => g.files);
  const total = files.reduce((sum, file) => sum + file.sizeBytes, 0);
  return (
    <div>
      <div className="no-select" style={{ display: "flex", alignItems: "center", gap: 4 }}>
        <span style={{ fontSize: 12, color: "var(--text-muted)" }}>
          {files.length === 0 ? "Nothing stored yet" : `${files.length} files · ${byteSize(total)}`}
        </span>
        <span style={{ flex: 1 }} />
        {directory !== "" && (
          <button type="button" style={headerButton} onClick={() => void openLocalPath(directory).catch(() => undefined)}>
            Open the folder
          </button>
        )}
        <button type="button" style={headerButton} onClick={() => void refreshGenerations()}>
          refresh
        </button>
      </div>
      {error !== null && (
        <div role="alert" style={{ fontSize: 12, color: "var(--red)", marginTop: 6 }}>
          {error}
        </div>
      )}
      <div style={{ height: 12 }} />
      {generations.length === 0 && error === null ? (
        <div style={{ fontSize: 13, color: "var(--text-muted)" }}>
          Everything you generate — images, clips, songs, speech, 3D models — lands here to browse again later.
        </div>
      ) : (
        <div style={{ display: "flex", flexDirection: "column", gap: 14 }}>
          {generations.map((generation) => (
            <StoredGenerationCard key={generation.identifier} generation={generation} />
          ))}
        </div>
      )}
    </div>
  );
}

export function StoredGenerationCard({ generation }: { generation: StoredGeneration }) {
  const deleteGeneration = useAppStore((s) => s.deleteGeneration);
  const [openPreview, setOpenPreview] = useState<string | null>(null);
  return (
    <SectionCard>
      <section aria-label={generation.identifier}>
        <div style={{ display: "flex", alignItems: "center" }}>
          <span style={{ fontSize: 13, fontWeight: 500 }}>{formatGenerationTime(generation.modifiedUnix)}</span>
          <span style={{ fontSize: 11, color: "var(--text-faint)", marginLeft: 10, overflowWrap: "anywhere" }}>{generation.identifier}</span>
          <span style={{ flex: 1 }} />
          <TextAction label="Delete" color="var(--red)" onClick={() => void deleteGeneration(generation.identifier)} />
        </div>
        <div style={{ marginTop: 8 }}>
          {generation.files.map((file) => (
            <StoredFileRow
              key={file.url}
              file={file}
              previewOpen={openPreview === file.url}
              onTogglePreview={() => setOpenPreview((open) => (open === file.url ? null : file.url))}
            />
          ))}
        </div>
      </section>
    </SectionCard>
  );
}

export function StoredFileRow({ file, previewOpen, onTogglePreview }: { file: StoredFile; previewOpen: boolean; onTogglePreview: () => void }) {
  const [note, setNote] = useState<string | null>(null);
  const playing = usePlayingKey() === file.fileName;
  const canPreview = previewable(file);

  const mounted = useMounted();
  // A slow fetch plays only if no other Play or Stop came after it and the gallery still shows.
  const play = () => playWhenLoaded(file.fileName, async () => (await fetchArtifactBlob(storedFileAsArtifact(file))).url, mounted);
  const save = async () => {
    try {
      const loaded = await fetchArtifactBlob(storedFileAsArtifact(file));
      if (!loaded.blob) throw new Error("could not save");
      setNote(await saveFile(file.fileName, loaded.blob));
    } catch (error) {
      setNote(error instanceof Error && error.message !== "" ? error.message : "could not save");
    }
  };

  return (
    <>
      <div style={{ display: "flex", alignItems: "center", padding: "3px 0" }}>
        <Pill text={fileKindLabel(file.mediaType)} color="#34D399" />
        <span
          onClick={canPreview ? onTogglePreview : undefined}
          style={{ fontSize: 13, marginLeft: 8, cursor: canPreview ? "pointer" : undefined, overflowWrap: "anywhere", minWidth: 0 }}
        >
          {file.fileName}
        </span>
        <span style={{ flex: 1 }} />
        <span style={{ fontSize: 12, color: "var(--text-muted)", marginRight: 14, flexShrink: 0 }}>{byteSize(file.sizeBytes)}</span>
        {canPreview && <TextAction label={previewOpen ? "Hide" : "View"} onClick={onTogglePreview} />}
        {file.mediaType.startsWith("audio/") && (
          <TextAction label={playing ? "Stop" : "Play"} onClick={() => (playing ? stopAudio() : void play())} />
        )}
        {note !== null && <span style={{ fontSize: 11, color: "var(--text-faint)", margin: "0 8px" }}>{note}</span>}
        <TextAction label="Save a copy…" onClick={() => void save()} />
      </div>
      {previewOpen && <StoredFilePreview file={file} />}
    </>
  );
}

const previewBox = { display: "block", maxHeight: 420, maxWidth: "100%", borderRadius: 8 } as const;

export function StoredFilePreview({ file }: { file: StoredFile }) {
  const loaded = useArtifactBlob(storedFileAsArtifact(file));
  return (
    <div style={{ margin: "8px 0" }}>
      {!loaded || !loaded.blob ? (
        <div style={{ fontSize: 12, color: "var(--text-faint)" }}>loading…</div>
      ) : file.mediaType === "model/gltf-binary" ? (
        <GlbModelViewer bytes={loaded.blob} />
      ) : file.mediaType.startsWith("video/") ? (
        <PreviewVideo url={loaded.url} />
      ) : (
        <img src={loaded.url} alt={file.fileName} style={previewBox} />
      )}
    </div>
  );
}

function PreviewVideo({ url }: { url: string }) {
  return (
    <video
      src={url}
      autoPlay
      loop
      muted
      playsInline
      onClick={(event) => {
        const video = event.currentTarget;
        if (video.paused) void video.play().catch(() => undefined);
        else video.pause();
      }}
      style={previewBox}
    />
  );
}
