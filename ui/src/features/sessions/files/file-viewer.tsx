// A session file as it is now on its device, or an attachment of a message, in a dialog.
import { useEffect, useState } from "react";
import { FileExclamationPoint } from "lucide-react";
import { fetchSessionFile } from "@/agent/api/sessions";
import { decodeBase64 } from "@/agent/events";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/kit";
import { formatBytes } from "@/look/display";
import { errorText } from "@/look/error-text";
import { MarkdownView } from "@/features/markdown";
import type { FileSource } from "../views";
import { Spinner } from "../views";
import { classifyFileBytes, type ClassifiedFile } from "./classify";

const shownLines = 5_000;

export function NumberedText({ text }: { text: string }) {
  const [all, setAll] = useState(false);
  const lines = text.split("\n");
  const shown = all ? lines : lines.slice(0, shownLines);
  return (
    <div className="min-w-fit font-mono text-[12px] leading-[18px]">
      {shown.map((line, i) => (
        <div key={i} className="flex">
          <span className="w-12 shrink-0 pr-3 text-right text-text-faint select-none">{i + 1}</span>
          <span className="pr-3 whitespace-pre">{line}</span>
        </div>
      ))}
      {!all && lines.length > shownLines && (
        <button
          type="button"
          onClick={() => setAll(true)}
          className="sticky left-0 my-2 w-full rounded-md border py-1.5 text-[12px] text-text-muted hover:bg-surface-raised"
        >
          Show all {lines.length} lines
        </button>
      )}
    </div>
  );
}

const displayName = (source: FileSource) => (source.kind === "file" ? source.path : source.name);

function lastSegment(name: string): string {
  const segment = name.split(/[/\\]/).pop() ?? "";
  return segment === "" ? name : segment;
}

async function load(source: FileSource): Promise<ClassifiedFile> {
  if (source.kind === "file") {
    const { bytes, contentType } = await fetchSessionFile(source.node, source.identifier, source.path);
    return classifyFileBytes(source.path, bytes, contentType);
  }
  if ("text" in source) return classifyFileBytes(source.name, new TextEncoder().encode(source.text), source.mimeType || "text/plain");
  const bytes = "bytes" in source ? source.bytes : decodeBase64(source.base64);
  return classifyFileBytes(source.name, bytes, source.mimeType);
}

interface Loaded {
  source: FileSource;
  result: ClassifiedFile | null;
  error: string;
}

function Body({ loaded }: { loaded: Loaded | null }) {
  if (loaded === null) {
    return (
      <div className="flex items-center gap-2 p-4 text-[13px] text-text-muted">
        <Spinner /> Opening…
      </div>
    );
  }
  const { result, error } = loaded;
  if (result === null) {
    return (
      <div className="flex items-center gap-2 p-4 text-[13px] text-red">
        <FileExclamationPoint aria-hidden className="size-4 shrink-0" />
        {error}
      </div>
    );
  }
  switch (result.kind) {
    case "markdown":
      return (
        <div className="p-4 text-[14px]">
          <MarkdownView markdown={result.text} />
        </div>
      );
    case "text":
      return (
        <div className="py-2">
          <NumberedText text={result.text} />
        </div>
      );
    case "image":
      return (
        <div className="flex h-full items-center justify-center p-3">
          <img src={result.url} alt="" className="max-h-full max-w-full object-contain" />
        </div>
      );
    case "pdf":
      // The document draws in a frame of its own origin, cut off from the page.
      return <iframe src={result.url} title="PDF" sandbox="allow-scripts" className="size-full border-0 bg-white" />;
    case "binary":
      return (
        <p className="p-4 text-[13px] text-text-muted">
          A binary file ({result.contentType || "unknown type"}) — nothing to show here.
        </p>
      );
  }
}

export function FileViewerDialog({ source, onClose }: { source: FileSource | null; onClose: () => void }) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    if (source === null) return;
    let current = true;
    let made: ClassifiedFile | null = null;
    load(source).then(
      (result) => {
        if (!current) {
          if (result.kind === "image" || result.kind === "pdf") URL.revokeObjectURL(result.url);
          return;
        }
        made = result;
        setLoaded({ source, result, error: "" });
      },
      (error: unknown) => {
        if (current) setLoaded({ source, result: null, error: errorText(error) });
      },
    );
    return () => {
      current = false;
      if (made && (made.kind === "image" || made.kind === "pdf")) URL.revokeObjectURL(made.url);
    };
  }, [source]);

  if (source === null) return null;
  const shown = loaded?.source === source ? loaded : null;
  const name = displayName(source);
  const where =
    source.kind === "file"
      ? `${source.path} · as it is now on ${source.node === "local" ? "this device" : source.node}`
      : "Attached to the message";
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="flex h-[82vh] w-[min(64rem,92vw)] max-w-none flex-col gap-3 sm:max-w-none">
        <div className="flex min-w-0 flex-col gap-1 pr-6">
          <DialogTitle className="truncate font-mono text-[13px] font-medium" title={name}>
            {lastSegment(name)}
          </DialogTitle>
          <DialogDescription className="truncate font-mono text-[11px]">
            {where}
            {shown?.result ? ` · ${formatBytes(shown.result.size)}` : ""}
          </DialogDescription>
        </div>
        {/* Focusable, so that the keyboard alone can scroll a long file. */}
        <div
          tabIndex={0}
          role="region"
          aria-label={lastSegment(name)}
          className="min-h-0 flex-1 overflow-auto rounded-md border bg-background outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
        >
          <Body loaded={shown} />
        </div>
      </DialogContent>
    </Dialog>
  );
}
