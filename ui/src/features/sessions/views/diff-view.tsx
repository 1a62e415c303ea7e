// One file's change as hunks, in one column or side by side.
import { memo, useEffect, useMemo, useReducer, useState, type ReactNode } from "react";
import { Columns2, Rows2 } from "lucide-react";
import { Button } from "@/kit";
import { cn } from "@/look/cn";
import { formatBytes } from "@/look/display";
import { errorText } from "@/look/error-text";
import { blobText, isBlobReference, type TextOrBlob } from "@/transcript";
import { fetchBlobText } from "./blobs";
import { FailureText, Spinner } from "./bits";
import { useSessionContext } from "./context";
import {
  capHunks,
  countChanges,
  diffLineCap,
  diffTexts,
  hunksOrLater,
  onHunks,
  readDiffLayout,
  splitRows,
  storeDiffLayout,
  type DiffLayout,
  type DisplayHunk,
  type PatchFile,
  type SplitCell,
} from "./diff";
import { relativeToWorkspace } from "./paths";
import { useViewState, ViewStateScope } from "./view-state";

export function ChangeCounts({ hunks }: { hunks: DisplayHunk[] }) {
  const { added, removed } = countChanges(hunks);
  return (
    <span className="shrink-0 font-mono text-[11px] whitespace-nowrap">
      <span className="text-online">+{added}</span> <span className="text-red">−{removed}</span>
    </span>
  );
}

function FileHeader({ path, fallback, canOpen, children }: { path: string; fallback: string; canOpen: boolean; children?: ReactNode }) {
  const { workspace, openFile } = useSessionContext();
  const shown = relativeToWorkspace(path, workspace) || fallback;
  const enabled = canOpen && path !== "";
  return (
    <div className="flex min-w-0 items-center gap-2 border-b bg-secondary/60 px-2.5 py-1 text-[11px]">
      <button
        type="button"
        disabled={!enabled}
        title={enabled ? `Open ${path}` : path || undefined}
        onClick={enabled ? () => openFile(path) : undefined}
        className="min-w-0 truncate font-mono enabled:hover:underline disabled:cursor-default"
      >
        {shown}
      </button>
      {children}
    </div>
  );
}

const boxClass = "overflow-hidden rounded-md border";

// A scrolling area takes the focus, so that the keyboard scrolls it too.
const scrollFocus = "outline-none focus-visible:ring-2 focus-visible:ring-ring/50 focus-visible:ring-inset";

export interface FileChange {
  path: string;
  /** null for a new file. */
  oldText: TextOrBlob | null;
  newText: TextOrBlob;
}

/** The hunks of diff entries with texts, each undefined while it waits for a later task of the
 *  page (views draw at once and take the hunks when they come). */
export function useDiffHunks(diffs: readonly FileChange[]): (DisplayHunk[] | null | undefined)[] {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const hunks = diffs.map((diff) => hunksOrLater(diff));
  const later = diffs.filter((_, i) => hunks[i] === undefined);
  useEffect(() => {
    const stops = later.map((diff) => onHunks(diff, redraw));
    return () => stops.forEach((stop) => stop());
  });
  return hunks;
}

const blobId = (side: TextOrBlob | null) => (isBlobReference(side) ? side.quillmarBlob : "");

/** Hunks of a change: for texts as soon as they are diffed, for blobs after the user asks (null
 *  when jsdiff gives up). A loaded diff belongs to the blobs it came from. */
function useChangeHunks(change: FileChange) {
  const { node, identifier } = useSessionContext();
  const blobs = blobId(change.oldText) + "|" + blobId(change.newText);
  const [loaded, setLoaded] = useViewState<{ blobs: string; hunks: DisplayHunk[] | null; newText: string } | null>("loaded", null);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState("");
  const large = isBlobReference(change.oldText) || isBlobReference(change.newText);
  const [textHunks] = useDiffHunks(large ? [] : [change]);
  const load = () => {
    setLoading(true);
    setFailure("");
    Promise.all([
      change.oldText === null ? Promise.resolve(null) : fetchBlobText(node, identifier, change.oldText),
      fetchBlobText(node, identifier, change.newText),
    ])
      .then(([old, next]) => setLoaded({ blobs, hunks: diffTexts(old, next), newText: next }))
      .catch((error: unknown) => setFailure(errorText(error)))
      .finally(() => setLoading(false));
  };
  if (!large) return { diffed: textHunks !== undefined, waiting: textHunks === undefined, hunks: textHunks ?? null, newText: blobText(change.newText), load, loading, failure };
  const shown = loaded?.blobs === blobs ? loaded : null;
  return { diffed: shown !== null, waiting: false, hunks: shown?.hunks ?? null, newText: shown?.newText ?? "", load, loading, failure };
}

/** One file's change: old and new as texts or blobs, old null for a new file. */
export const DiffView = memo(function DiffView({ change }: { change: FileChange }) {
  const { abilities } = useSessionContext();
  const { diffed, waiting, hunks, newText, load, loading, failure } = useChangeHunks(change);
  const blobBytes = [change.oldText, change.newText].reduce((sum, side) => sum + (isBlobReference(side) ? side.bytes : 0), 0);

  return (
    <div className={boxClass}>
      <FileHeader path={change.path} fallback="file" canOpen={abilities.canReadFiles}>
        {change.oldText === null && <span className="shrink-0 text-online">new file</span>}
        <span className="flex-1" />
        {hunks && <ChangeCounts hunks={hunks} />}
      </FileHeader>
      {waiting ? (
        <div className="flex items-center px-2.5 py-2 text-text-muted">
          <Spinner />
        </div>
      ) : !diffed ? (
        <div className="flex flex-wrap items-center gap-2 px-2.5 py-2 text-[12px] text-text-muted">
          <span>The change is large ({formatBytes(blobBytes)}).</span>
          {abilities.hasHistory && (
            <Button variant="outline" size="xs" disabled={loading} onClick={load}>
              {loading && <Spinner className="size-3" />} Show the diff
            </Button>
          )}
          <FailureText text={failure} />
        </div>
      ) : hunks === null ? (
        <NewTextView text={newText} />
      ) : (
        <HunksView hunks={hunks} />
      )}
    </div>
  );
});

function ShowAllLines({ total, onShow }: { total: number; onShow: () => void }) {
  return (
    <button type="button" onClick={onShow} className="w-full border-t py-1.5 text-[12px] text-text-muted hover:bg-surface-raised hover:text-text">
      Show all {total} lines
    </button>
  );
}

const linesPerPiece = 1_000;

/** The new text of a change jsdiff gave up on, its first lines under the diff's line cap and the
 *  rest on request; drawn whole, it is laid out a thousand lines at a time as they come into view. */
function NewTextView({ text }: { text: string }) {
  const [all, setAll] = useViewState("all text", false);
  const lines = useMemo(() => {
    const split = text.split("\n");
    if (split.length > 1 && split[split.length - 1] === "") split.pop();
    return split;
  }, [text]);
  const capped = !all && lines.length > diffLineCap;
  const pieces = useMemo(() => {
    if (capped || lines.length <= linesPerPiece) return null;
    const found: string[] = [];
    for (let at = 0; at < lines.length; at += linesPerPiece) found.push(lines.slice(at, at + linesPerPiece).join("\n"));
    return found;
  }, [lines, capped]);
  const areaClass = cn("max-h-96 overflow-auto px-2.5 py-2 font-mono text-[12px] leading-[18px] whitespace-pre", scrollFocus);
  return (
    <>
      {pieces ? (
        <div tabIndex={0} className={areaClass}>
          {pieces.map((piece, i) => (
            <div key={i} style={{ contentVisibility: "auto", containIntrinsicSize: `auto ${18 * linesPerPiece}px` }}>
              {piece}
            </div>
          ))}
        </div>
      ) : (
        <pre tabIndex={0} className={areaClass}>
          {capped ? lines.slice(0, diffLineCap).join("\n") : text}
        </pre>
      )}
      {capped && <ShowAllLines total={lines.length} onShow={() => setAll(true)} />}
    </>
  );
}

export function PatchFilesView({ files }: { files: PatchFile[] }) {
  const { abilities } = useSessionContext();
  return (
    <div className="flex flex-col gap-2">
      {files.map((file, i) => (
        <div key={i} className={boxClass}>
          <FileHeader path={file.path} fallback="patch" canOpen={abilities.canReadFiles}>
            <span className="flex-1" />
            <ChangeCounts hunks={file.hunks} />
          </FileHeader>
          <ViewStateScope name={`file${i}`}>
            <HunksView hunks={file.hunks} />
          </ViewStateScope>
        </div>
      ))}
    </div>
  );
}

function LayoutSwitch({ layout, onChoose }: { layout: DiffLayout; onChoose: (layout: DiffLayout) => void }) {
  const choices = [
    ["unified", "Unified", Rows2],
    ["split", "Side by side", Columns2],
  ] as const;
  return (
    <div className="absolute top-1 right-3 z-10 flex gap-0.5 rounded-md border bg-background/90 p-0.5">
      {choices.map(([value, label, Icon]) => (
        <button
          key={value}
          type="button"
          aria-label={label}
          title={label}
          aria-pressed={layout === value}
          onClick={() => onChoose(value)}
          className={cn(
            "flex size-5 items-center justify-center rounded-sm text-text-faint hover:text-text",
            layout === value && "bg-surface-raised text-text",
          )}
        >
          <Icon aria-hidden className="size-3" />
        </button>
      ))}
    </div>
  );
}

export function HunksView({ hunks }: { hunks: DisplayHunk[] }) {
  const [layout, setLayout] = useState(readDiffLayout);
  const [all, setAll] = useViewState("all", false);
  const { shown, total } = useMemo(() => (all ? { shown: hunks, total: 0 } : capHunks(hunks)), [hunks, all]);
  if (hunks.length === 0) return <div className="px-2.5 py-2 text-[12px] text-text-muted">No change in the text.</div>;
  const choose = (next: DiffLayout) => {
    setLayout(next);
    storeDiffLayout(next);
  };
  return (
    <div className="relative">
      <LayoutSwitch layout={layout} onChoose={choose} />
      <div tabIndex={0} className={cn("max-h-[28rem] overflow-auto font-mono text-[12px] leading-[18px]", scrollFocus)}>
        <div className={layout === "unified" ? "w-max min-w-full" : "w-full"}>
          {shown.map((hunk, i) => (layout === "unified" ? <UnifiedHunk key={i} hunk={hunk} /> : <SplitHunk key={i} hunk={hunk} />))}
        </div>
      </div>
      {shown !== hunks && <ShowAllLines total={total} onShow={() => setAll(true)} />}
    </div>
  );
}

export function HunkHeader({ hunk }: { hunk: DisplayHunk }) {
  return (
    <div className="bg-blue/10 px-2 text-text-faint select-none">
      @@ −{hunk.oldStart},{hunk.oldLines} +{hunk.newStart},{hunk.newLines} @@
    </div>
  );
}

const numberClass = "w-10 shrink-0 pr-2 text-right text-text-faint select-none";
const tint = { "+": "bg-online/10", "-": "bg-red/10", " ": "" } as const;
const markerColour = { "+": "text-online", "-": "text-red", " ": "" } as const;

export function UnifiedHunk({ hunk }: { hunk: DisplayHunk }) {
  let oldNumber = hunk.oldStart;
  let newNumber = hunk.newStart;
  return (
    <div>
      <HunkHeader hunk={hunk} />
      {hunk.lines.map((line, i) => (
        <div key={i} className={cn("flex", tint[line.marker])}>
          <span className={numberClass}>{line.marker === "+" ? "" : oldNumber++}</span>
          <span className={numberClass}>{line.marker === "-" ? "" : newNumber++}</span>
          <span className={cn("w-4 shrink-0 select-none", markerColour[line.marker])}>{line.marker === " " ? "" : line.marker}</span>
          <span className="pr-3 whitespace-pre">{line.text}</span>
        </div>
      ))}
    </div>
  );
}

function SplitCellView({ cell }: { cell: SplitCell }) {
  if (!cell) return <div className="min-w-0 bg-secondary/40" />;
  return (
    <div className={cn("flex min-w-0", tint[cell.marker])}>
      <span className={numberClass}>{cell.number}</span>
      <span className="min-w-0 overflow-hidden pr-2 whitespace-pre">{cell.text}</span>
    </div>
  );
}

export function SplitHunk({ hunk }: { hunk: DisplayHunk }) {
  const rows = useMemo(() => splitRows(hunk), [hunk]);
  return (
    <div>
      <HunkHeader hunk={hunk} />
      {rows.map(([left, right], i) => (
        <div key={i} className="grid grid-cols-[minmax(0,1fr)_1px_minmax(0,1fr)]">
          <SplitCellView cell={left} />
          <div className="bg-border" />
          <SplitCellView cell={right} />
        </div>
      ))}
    </div>
  );
}
