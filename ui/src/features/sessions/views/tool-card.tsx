// One tool call of the coding agent as a collapsible card.
import { memo, useContext, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import {
  ArrowLeftRight,
  Bot,
  Brain,
  Cable,
  CircleCheck,
  CircleDashed,
  CircleSlash,
  CircleX,
  FileText,
  Globe,
  LoaderCircle,
  MoveRight,
  Pencil,
  Search,
  SquareTerminal,
  Trash,
  Wrench,
  type LucideIcon,
} from "lucide-react";
import { Button } from "@/kit";
import { cn } from "@/look/cn";
import { formatBytes } from "@/look/display";
import { errorText } from "@/look/error-text";
import { isBlobReference, terminalOutputLimit, toolDisplayTitle, type ToolItem, type ToolTerminal, type TranscriptItem } from "@/transcript";
import { fetchBlobText } from "./blobs";
import { BlockChip, Chevron, CommandLine, Disclosure, FailureText, JsonBlock, Spinner } from "./bits";
import { useSessionContext } from "./context";
import { type DisplayHunk } from "./diff";
import { ChangeCounts, DiffView, useDiffHunks } from "./diff-view";
import { MessageBlocks } from "./message-blocks";
import { relativeToWorkspace } from "./paths";
import { ConversationScrolls } from "./reveal";
import { appendedOutput, cleanTerminalText, toolCategory, toolOutputText, type ToolCategory } from "./tool-text";
import { itemStateKey, useViewState, ViewStates, ViewStateScope } from "./view-state";

export const toolIcons: Record<ToolCategory, LucideIcon> = {
  read: FileText,
  edit: Pencil,
  delete: Trash,
  move: MoveRight,
  search: Search,
  execute: SquareTerminal,
  think: Brain,
  fetch: Globe,
  switch_mode: ArrowLeftRight,
  subagent: Bot,
  quillmar: Cable,
  other: Wrench,
};

export function ToolStatusIcon({ status }: { status: string }) {
  const common = "size-3.5 shrink-0";
  switch (status) {
    case "completed":
      return <CircleCheck aria-label="completed" className={cn(common, "text-online")} />;
    case "failed":
      return <CircleX aria-label="failed" className={cn(common, "text-red")} />;
    case "cancelled":
      return <CircleSlash aria-label="cancelled" className={cn(common, "text-text-faint")} />;
    case "in_progress":
      return <LoaderCircle aria-label="in progress" className={cn(common, "animate-spin text-text-muted")} />;
    default:
      return <CircleDashed aria-label="pending" className={cn(common, "text-text-faint")} />;
  }
}

/** The whole output of a terminal as loaded from its blob: the blob's text, then what the output
 *  gained since `seen` (the output as it stood when the blob was made, or when this was last
 *  brought up to date). */
interface WholeOutput {
  blob: string;
  text: string;
  seen: string;
}

/** The whole output to show: the loaded one brought up to date with the output, or null when it
 *  belongs to another blob or the output no longer follows on from it. */
function currentWhole(whole: WholeOutput | null, blob: string, output: string): WholeOutput | null {
  if (whole === null || whole.blob !== blob) return null;
  if (whole.seen === output) return whole;
  const gained = appendedOutput(whole.seen, output);
  return gained === null ? null : { blob, text: whole.text + gained, seen: output };
}

const wholeSlot = "whole";

/** Brings the whole output loaded for a tool's terminal up to date with its output, drawn or not:
 *  a card not drawn while its command writes on would otherwise come back to an output that no
 *  longer follows on from what it had. */
export function followWholeOutput(states: ViewStates, item: TranscriptItem): void {
  if (item.kind !== "tool" || item.terminal === null) return;
  const key = itemStateKey(item.key, wholeSlot);
  if (!states.has(key)) return;
  const stored = states.get(key) as WholeOutput | null;
  const next = currentWhole(stored, item.terminal.outputBlob?.quillmarBlob ?? "", item.terminal.output);
  if (next !== null && next !== stored) states.set(key, next);
}

export function ToolOutputBox({ output, terminal, live }: { output: string; terminal: ToolTerminal | null; live: boolean }) {
  const { node, identifier, abilities } = useSessionContext();
  const blob = terminal?.outputBlob ?? null;
  const blobKey = blob?.quillmarBlob ?? "";
  const [stored, setStored] = useViewState<WholeOutput | null>(wholeSlot, null);
  // Once the user asked for the whole output, a blob that replaces it is loaded too.
  const [following, setFollowing] = useViewState("following", false);
  // The blob being loaded and the last failure live with the view states: a load outlives the view.
  const [loading, setLoading] = useViewState("loading", "");
  const [failure, setFailure] = useViewState<{ blob: string; text: string } | null>("failure", null);
  const whole = currentWhole(stored, blobKey, output);
  const raw = whole?.text ?? output;
  const text = useMemo(() => cleanTerminalText(raw), [raw]);
  const box = useRef<HTMLPreElement>(null);

  useLayoutEffect(() => {
    if (live && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [text, live]);

  // What the output gained is kept, so that the next update only adds its own.
  useLayoutEffect(() => {
    if (whole !== stored && whole !== null) setStored(whole);
  });

  const loadAll = () => {
    if (!blob) return;
    const id = blob.quillmarBlob;
    // The output as it stood when the blob was made: its preview.
    const seen = blob.preview.slice(-terminalOutputLimit);
    setFollowing(true);
    setLoading(id);
    setFailure(null);
    fetchBlobText(node, identifier, blob)
      .then((full) => setStored({ blob: id, text: full, seen }))
      .catch((error: unknown) => setFailure({ blob: id, text: errorText(error) }))
      .finally(() => setLoading((current) => (current === id ? "" : current)));
  };

  const stale = following && blob !== null && whole === null && stored?.blob !== blobKey;
  useEffect(() => {
    if (stale && loading === "" && failure?.blob !== blobKey && abilities.hasHistory) loadAll();
  });

  return (
    <div className="overflow-hidden rounded-md border bg-background">
      {terminal?.truncated && whole === null && (
        <div className="flex flex-wrap items-center gap-2 border-b px-2.5 py-1 text-[11px] text-text-muted">
          <span>Earlier output not shown.</span>
          {blob && abilities.hasHistory && (
            <Button variant="ghost" size="xs" disabled={loading !== ""} onClick={loadAll}>
              {loading !== "" && <Spinner className="size-3" />} Show all {formatBytes(blob.bytes)}
            </Button>
          )}
          <FailureText text={failure?.text ?? ""} />
        </div>
      )}
      {text.trim() === "" ? (
        <div className="px-2.5 py-2 text-[12px] text-text-faint">{live ? "Waiting for output…" : "No output."}</div>
      ) : (
        <pre ref={box} className="max-h-80 overflow-auto px-2.5 py-2 font-mono text-[12px] leading-[18px] whitespace-pre-wrap [overflow-wrap:anywhere]">
          {text}
        </pre>
      )}
      {terminal?.exited && (
        <div className={cn("border-t px-2.5 py-1 font-mono text-[11px]", terminal.exitCode === 0 ? "text-text-muted" : "text-red")}>
          {terminal.signal !== "" ? `killed by ${terminal.signal}` : `exit ${terminal.exitCode ?? "?"}`}
        </div>
      )}
    </div>
  );
}

type DiffEntry = Extract<ToolItem["content"][number], { type: "diff" }>;

interface OpenState {
  open: boolean;
  /** It opened by itself, so it may close by itself. */
  auto: boolean;
  /** The status and focus request last seen. */
  status: string;
  focus: number;
}

/** The open state after the status and focus request of now: a terminal-like tool opens by itself
 *  while it runs and closes again when it ended well, unless the user toggled it; a new focus
 *  request opens it. */
function nextOpenState(state: OpenState, terminalLike: boolean, status: string, exitCode: number | null, focused: number): OpenState {
  let next = state;
  if (status !== next.status) {
    next = { ...next, status };
    if (terminalLike && status === "in_progress" && !state.open) next = { ...next, open: true, auto: true };
    else if (terminalLike && status === "completed" && state.auto && (exitCode ?? 0) === 0) next = { ...next, open: false, auto: false };
  }
  if (focused !== next.focus) {
    next = { ...next, focus: focused };
    if (focused > 0 && !next.open) next = { ...next, open: true, auto: false };
  }
  return next;
}

function useOpenState(terminalLike: boolean, status: string, exitCode: number | null, focused: number) {
  const [stored, setStored] = useViewState<OpenState>("card", () => {
    const open = terminalLike && status === "in_progress";
    return { open, auto: open, status, focus: 0 };
  });
  const current = nextOpenState(stored, terminalLike, status, exitCode, focused);
  const focusedNow = current.focus !== stored.focus && current.focus > 0;
  useLayoutEffect(() => {
    if (current !== stored) setStored(current);
  });
  const toggle = () => setStored((s) => ({ ...nextOpenState(s, terminalLike, status, exitCode, focused), open: !current.open, auto: false }));
  return [current.open, toggle, focusedNow] as const;
}

export const ToolCallCard = memo(function ToolCallCard({
  item,
  focused = 0,
  onOpenSubagent,
}: {
  item: ToolItem;
  focused?: number;
  onOpenSubagent?: (id: string) => void;
}) {
  const { workspace, abilities, openFile } = useSessionContext();
  const category = toolCategory(item);
  const running = item.status === "pending" || item.status === "in_progress";
  const diffs = item.content.filter((entry): entry is DiffEntry => entry.type === "diff");
  const blocks = item.content.flatMap((entry) => (entry.type === "content" && entry.block.type !== "text" ? [entry.block] : []));
  const output = toolOutputText(item);
  const terminalLike = category === "execute" || item.terminal !== null;
  const hunks: DisplayHunk[] = useDiffHunks(diffs).flatMap((found) => found ?? []);
  const rawOutputIsText = typeof item.rawOutput === "string";
  const expandable =
    output !== "" || diffs.length > 0 || blocks.length > 0 || item.rawInput !== null || item.rawOutput !== null || item.command !== "";
  const [open, toggle, focusedNow] = useOpenState(terminalLike, item.status, item.terminal?.exitCode ?? null, focused);

  const card = useRef<HTMLDivElement>(null);
  // Only a new request scrolls, and only where the conversation does not scroll to it itself: a
  // card drawn again later stays where the user left the view.
  const listScrolls = useContext(ConversationScrolls);
  useEffect(() => {
    if (focusedNow && !listScrolls) card.current?.scrollIntoView?.({ behavior: "smooth", block: "center" });
  }, [focusedNow, focused, listScrolls]);

  const title = relativeToWorkspace(toolDisplayTitle(item), workspace);
  const relativePath = relativeToWorkspace(item.path, workspace);
  const relativeDetail = relativeToWorkspace(item.detail, workspace);
  const pathButton = item.path !== "" && abilities.canReadFiles && category !== "execute" && relativePath !== title;
  const Icon = toolIcons[category];
  const exitCode = item.terminal?.exited ? item.terminal.exitCode : null;

  return (
    <div id={`tool-${item.id}`} ref={card} className="rounded-lg border bg-card text-[12px] text-card-foreground">
      <div className="flex min-h-9 min-w-0 items-center gap-2 px-2.5">
        <button
          type="button"
          disabled={!expandable}
          aria-expanded={expandable ? open : undefined}
          onClick={toggle}
          className="flex max-w-[70%] min-w-0 items-center gap-1.5 py-1.5 disabled:cursor-default"
        >
          <Chevron open={open} className={cn("text-text-faint", !expandable && "invisible")} />
          <Icon aria-hidden className="size-3.5 shrink-0 text-text-muted" />
          <span title={title} className="min-w-0 truncate font-medium">
            {title}
          </span>
        </button>
        {pathButton ? (
          <button
            type="button"
            title={`Open ${item.path}`}
            onClick={() => openFile(item.path)}
            className="min-w-0 flex-1 truncate text-left font-mono text-[11px] text-text-faint hover:text-text hover:underline"
          >
            {relativePath}
          </button>
        ) : item.detail !== "" && relativeDetail !== title ? (
          <span title={item.detail} className="min-w-0 flex-1 truncate font-mono text-[11px] text-text-faint">
            {relativeDetail}
          </span>
        ) : (
          <span className="flex-1" />
        )}
        {hunks.length > 0 && <ChangeCounts hunks={hunks} />}
        {exitCode !== null && exitCode !== 0 && <span className="shrink-0 font-mono text-red">exit {exitCode}</span>}
        {item.status === "cancelled" && <span className="shrink-0 text-text-faint">stopped</span>}
        {item.subagent !== "" && onOpenSubagent && (
          <Button variant="outline" size="xs" onClick={() => onOpenSubagent(item.subagent)}>
            <Bot aria-hidden /> Open sub-agent
          </Button>
        )}
        <ToolStatusIcon status={item.status} />
      </div>
      {open && expandable && (
        <div className="flex flex-col gap-2 border-t p-2.5">
          {item.command !== "" && <CommandLine command={item.command} cwd={item.terminal?.cwd ?? ""} />}
          {diffs.map((diff, i) => (
            <ViewStateScope key={i} name={`diff${i}`}>
              <DiffView change={diff} />
            </ViewStateScope>
          ))}
          {terminalLike ? (
            <ToolOutputBox output={output} terminal={item.terminal} live={running} />
          ) : (
            output !== "" &&
            diffs.length === 0 && (
              <pre className="max-h-72 overflow-auto rounded-md border px-2.5 py-2 font-mono text-[12px] leading-[18px] whitespace-pre-wrap [overflow-wrap:anywhere]">
                {output}
              </pre>
            )
          )}
          <MessageBlocks blocks={blocks} />
          {item.locations.length > 1 && (
            <div className="flex flex-wrap gap-1.5">
              {item.locations.map((location, i) => (
                <BlockChip
                  key={i}
                  icon={FileText}
                  label={relativeToWorkspace(location.path, workspace) + (location.line !== null ? `:${location.line}` : "")}
                  detail=""
                  title={location.path}
                  onClick={abilities.canReadFiles && location.path !== "" ? () => openFile(location.path) : undefined}
                />
              ))}
            </div>
          )}
          {item.rawInput !== null && (
            <Disclosure label="Input">
              <JsonBlock value={item.rawInput} />
            </Disclosure>
          )}
          {item.rawOutput !== null && !rawOutputIsText && !isBlobReference(item.rawOutput) && (
            <Disclosure label="Raw output">
              <JsonBlock value={item.rawOutput} />
            </Disclosure>
          )}
          {rawOutputIsText && output === "" && <JsonBlock value={item.rawOutput} />}
        </div>
      )}
    </div>
  );
});
