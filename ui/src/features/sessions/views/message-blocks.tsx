// A message's text, with the whole text on demand when it was cut, and its
// non-text blocks: images, audio, links and resources.
import { memo, useEffect, useRef, useState, type Ref } from "react";
import { EighthNotes, File, FileText, Image as ImageIcon, Link2 } from "lucide-react";
import { Button } from "@/kit";
import { cn } from "@/look/cn";
import { formatBytes } from "@/look/display";
import { errorText } from "@/look/error-text";
import { MarkdownView } from "@/features/markdown";
import { openExternalUrl } from "@/features/files";
import { isBlobReference, type BlobReference, type ContentBlock, type TextOrBlob } from "@/transcript";
import { fetchBlobBytes, fetchBlobText } from "./blobs";
import { BlockChip, FailureText, Spinner } from "./bits";
import { useSessionContext } from "./context";
import { PiecedText, useTextStart } from "./long-text";
import { fileNameOfUri, isWebAddress, localPathOfUri } from "./paths";
import { useViewState, ViewStateScope } from "./view-state";

/** The first text block of a message that the agent service keeps as a blob. */
export function firstTextBlob(blocks: ContentBlock[]): BlobReference | null {
  for (const block of blocks) if (block.type === "text" && isBlobReference(block.text)) return block.text;
  return null;
}

export function LongMessageText({ preview, blob, markdown }: { preview: string; blob: BlobReference | null; markdown: boolean }) {
  const { node, identifier, abilities } = useSessionContext();
  const [loaded, setLoaded] = useViewState<{ blob: string; text: string } | null>("whole", null);
  // A text longer than what is drawn at first is drawn whole once the user asks.
  const [all, setAll] = useViewState("all", false);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState("");
  const whole = blob && loaded?.blob === blob.quillmarBlob ? loaded.text : null;
  const text = whole ?? preview;
  const { long, start, bytes: size } = useTextStart(text);

  const load = () => {
    if (!blob) return;
    setLoading(true);
    setFailure("");
    fetchBlobText(node, identifier, blob).then(
      (full) => {
        setLoaded({ blob: blob.quillmarBlob, text: full });
        setAll(true);
      },
      (error: unknown) => setFailure(errorText(error)),
    ).finally(() => setLoading(false));
  };

  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      {long && all ? (
        <PiecedText text={text} markdown={markdown} />
      ) : markdown ? (
        <MarkdownView markdown={start} />
      ) : (
        <div className="whitespace-pre-wrap [overflow-wrap:anywhere]">{start}</div>
      )}
      {blob && whole === null ? (
        <div className="flex flex-wrap items-center gap-2 text-text-muted">
          <span>…</span>
          {abilities.hasHistory && (
            <Button variant="outline" size="xs" disabled={loading} onClick={load}>
              {loading && <Spinner className="size-3" />} Show the whole message ({formatBytes(blob.bytes)})
            </Button>
          )}
          <FailureText text={failure} />
        </div>
      ) : (
        long &&
        !all && (
          <div className="flex flex-wrap items-center gap-2 text-text-muted">
            <span>…</span>
            <Button variant="outline" size="xs" onClick={() => setAll(true)}>
              Show the whole message ({formatBytes(size)})
            </Button>
          </div>
        )
      )}
    </div>
  );
}

export const MessageBlocks = memo(function MessageBlocks({ blocks, align = "start" }: { blocks: ContentBlock[]; align?: "start" | "end" }) {
  const shown = blocks.filter((block) => block.type !== "text");
  if (shown.length === 0) return null;
  return (
    <div className={cn("flex flex-wrap items-start gap-2", align === "end" && "justify-end")}>
      {shown.map((block, i) => (
        <ViewStateScope key={i} name={`block${i}`}>
          <MessageBlockView block={block} />
        </ViewStateScope>
      ))}
    </div>
  );
});

export function MessageBlockView({ block }: { block: ContentBlock }) {
  switch (block.type) {
    case "image":
      return <ImageBlockView mimeType={block.mimeType} data={block.data} uri={block.uri} />;
    case "audio":
      return <BlockChip icon={EighthNotes} label="Audio" detail={block.mimeType} />;
    case "resource_link":
      return <ResourceLinkChip block={block} />;
    case "resource":
      return <ResourceChip block={block} />;
    default:
      return null;
  }
}

function ResourceLinkChip({ block }: { block: Extract<ContentBlock, { type: "resource_link" }> }) {
  const { abilities, openFile } = useSessionContext();
  const path = localPathOfUri(block.uri);
  let action: (() => void) | undefined;
  if (path === null) {
    if (isWebAddress(block.uri)) action = () => void openExternalUrl(block.uri);
  } else if (abilities.canReadFiles) {
    action = () => openFile(path);
  }
  return (
    <BlockChip
      icon={Link2}
      label={block.title || block.name || fileNameOfUri(block.uri)}
      detail={block.size !== null ? formatBytes(block.size) : block.mimeType}
      title={block.uri}
      onClick={action}
    />
  );
}

function resourceSize(content: TextOrBlob | null, isText: boolean): number | null {
  if (content === null) return null;
  if (isBlobReference(content)) return content.bytes;
  return isText ? content.length : Math.floor((content.length * 3) / 4);
}

function ResourceChip({ block }: { block: Extract<ContentBlock, { type: "resource" }> }) {
  const { node, identifier, abilities, preview } = useSessionContext();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const isText = block.text !== null;
  const content = block.text ?? block.blob;
  const size = resourceSize(content, isText);
  const name = fileNameOfUri(block.uri);
  const active = content !== null && (!isBlobReference(content) || abilities.hasHistory);

  const show = async () => {
    if (content === null) return;
    if (isText) {
      preview({ kind: "inline", name, mimeType: block.mimeType, text: await fetchBlobText(node, identifier, content) });
    } else if (isBlobReference(content)) {
      const answer = await fetchBlobBytes(node, identifier, content.quillmarBlob);
      preview({ kind: "inline", name, mimeType: block.mimeType || answer.contentType, bytes: answer.bytes });
    } else {
      preview({ kind: "inline", name, mimeType: block.mimeType, base64: content });
    }
  };
  const onClick = () => {
    setBusy(true);
    setFailure("");
    show()
      .catch((error: unknown) => setFailure(errorText(error)))
      .finally(() => setBusy(false));
  };

  return (
    <span className="inline-flex items-center gap-1.5">
      <BlockChip
        icon={isText ? FileText : File}
        label={name}
        detail={size !== null ? formatBytes(size) : ""}
        title={block.uri}
        onClick={active && !busy ? onClick : undefined}
      />
      {busy && <Spinner />}
      <FailureText text={failure} />
    </span>
  );
}

const thumbnailClass = "block overflow-hidden rounded-md border bg-card hover:border-text-faint";

/** A picture at most 128 px high and 192 px wide, cropped to fill that box rather than shrunk to
 *  fit it (a panorama would be a sliver); a small picture keeps its own size. */
function Thumbnail({ src, imageRef }: { src?: string; imageRef?: Ref<HTMLImageElement> }) {
  const [height, setHeight] = useState(128);
  return (
    <img
      ref={imageRef}
      alt=""
      src={src}
      style={{ height }}
      className="block w-auto max-w-48 object-cover"
      onLoad={(event) => setHeight(Math.min(128, event.currentTarget.naturalHeight || 128))}
    />
  );
}

export function ImageBlockView({ mimeType, data, uri }: { mimeType: string; data: TextOrBlob; uri: string }) {
  const mime = mimeType || "image/png";
  const name = fileNameOfUri(uri) || "image";
  const { preview } = useSessionContext();
  if (typeof data === "string" && data !== "") {
    return (
      <button
        type="button"
        title="Open the image"
        className={thumbnailClass}
        onClick={() => preview({ kind: "inline", name, mimeType: mime, base64: data })}
      >
        {/* An image element never runs what an SVG may hold. */}
        <Thumbnail src={`data:${mime};base64,${data}`} />
      </button>
    );
  }
  if (isBlobReference(data)) return <BlobImage mime={mime} name={name} blob={data} />;
  return <BlockChip icon={ImageIcon} label={fileNameOfUri(uri) || "Image"} detail="" title={uri || undefined} />;
}

function BlobImage({ mime, name, blob }: { mime: string; name: string; blob: BlobReference }) {
  const { node, identifier, abilities, preview } = useSessionContext();
  // The bytes outlive the view; an object URL of them lives only while the picture is drawn.
  const [image, setImage] = useViewState<{ blob: string; bytes: Uint8Array; type: string } | null>("image", null);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState("");
  const picture = useRef<HTMLImageElement>(null);
  const shown = image?.blob === blob.quillmarBlob ? image : null;

  useEffect(() => {
    const element = picture.current;
    if (!shown || !element) return;
    const url = URL.createObjectURL(new Blob([shown.bytes as BlobPart], { type: shown.type }));
    element.src = url;
    return () => URL.revokeObjectURL(url);
  }, [shown]);

  if (shown) {
    return (
      <button
        type="button"
        title="Open the image"
        className={thumbnailClass}
        onClick={() => preview({ kind: "inline", name, mimeType: shown.type, bytes: shown.bytes })}
      >
        <Thumbnail imageRef={picture} />
      </button>
    );
  }

  const load = () => {
    setLoading(true);
    setFailure("");
    fetchBlobBytes(node, identifier, blob.quillmarBlob)
      .then((answer) => setImage({ blob: blob.quillmarBlob, bytes: answer.bytes, type: answer.contentType || mime }))
      .catch((error: unknown) => setFailure(errorText(error)))
      .finally(() => setLoading(false));
  };

  const title = failure || "Show the image";
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={loading || !abilities.hasHistory}
      onClick={load}
      className="flex size-24 flex-col items-center justify-center gap-1 rounded-md border bg-card text-[11px] text-text-muted enabled:hover:bg-surface-raised disabled:cursor-default"
    >
      {loading ? <Spinner className="size-5" /> : <ImageIcon aria-hidden className="size-5" />}
      <span>{formatBytes(blob.bytes)}</span>
      {failure !== "" && <span className="text-red">failed</span>}
    </button>
  );
}
