// A message's text, with the whole text on demand when it was cut, and its
// non-text blocks: images, audio, links and resources.
import { memo, useEffect, useState } from "react";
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
import { fileNameOfUri, isWebAddress, localPathOfUri } from "./paths";

/** The first text block of a message that the agent service keeps as a blob. */
export function firstTextBlob(blocks: ContentBlock[]): BlobReference | null {
  for (const block of blocks) if (block.type === "text" && isBlobReference(block.text)) return block.text;
  return null;
}

export function LongMessageText({ preview, blob, markdown }: { preview: string; blob: BlobReference | null; markdown: boolean }) {
  const { node, identifier, abilities } = useSessionContext();
  const [loaded, setLoaded] = useState<{ blob: string; text: string } | null>(null);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState("");
  const whole = blob && loaded?.blob === blob.quillmarBlob ? loaded.text : null;
  const text = whole ?? preview;

  const load = () => {
    if (!blob) return;
    setLoading(true);
    setFailure("");
    fetchBlobText(node, identifier, blob).then(
      (full) => setLoaded({ blob: blob.quillmarBlob, text: full }),
      (error: unknown) => setFailure(errorText(error)),
    ).finally(() => setLoading(false));
  };

  return (
    <div className="flex min-w-0 flex-col gap-1.5">
      {markdown ? <MarkdownView markdown={text} /> : <div className="whitespace-pre-wrap [overflow-wrap:anywhere]">{text}</div>}
      {blob && whole === null && (
        <div className="flex flex-wrap items-center gap-2 text-text-muted">
          <span>…</span>
          {abilities.hasHistory && (
            <Button variant="outline" size="xs" disabled={loading} onClick={load}>
              {loading && <Spinner className="size-3" />} Show the whole message ({formatBytes(blob.bytes)})
            </Button>
          )}
          <FailureText text={failure} />
        </div>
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
        <MessageBlockView key={i} block={block} />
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

const thumbnailClass =
  "block max-h-32 max-w-48 overflow-hidden rounded-md border bg-card hover:border-text-faint [&>img]:max-h-32 [&>img]:max-w-48 [&>img]:object-cover";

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
        <img alt="" src={`data:${mime};base64,${data}`} />
      </button>
    );
  }
  if (isBlobReference(data)) return <BlobImage mime={mime} name={name} blob={data} />;
  return <BlockChip icon={ImageIcon} label={fileNameOfUri(uri) || "Image"} detail="" title={uri || undefined} />;
}

function BlobImage({ mime, name, blob }: { mime: string; name: string; blob: BlobReference }) {
  const { node, identifier, abilities, preview } = useSessionContext();
  const [image, setImage] = useState<{ bytes: Uint8Array; type: string; url: string } | null>(null);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState("");

  useEffect(() => {
    if (!image) return;
    return () => URL.revokeObjectURL(image.url);
  }, [image]);

  if (image) {
    return (
      <button
        type="button"
        title="Open the image"
        className={thumbnailClass}
        onClick={() => preview({ kind: "inline", name, mimeType: image.type, bytes: image.bytes })}
      >
        <img alt="" src={image.url} />
      </button>
    );
  }

  const load = () => {
    setLoading(true);
    setFailure("");
    fetchBlobBytes(node, identifier, blob.quillmarBlob)
      .then((answer) => {
        const type = answer.contentType || mime;
        const url = URL.createObjectURL(new Blob([answer.bytes as BlobPart], { type }));
        setImage({ bytes: answer.bytes, type, url });
      })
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
