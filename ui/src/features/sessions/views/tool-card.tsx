// One tool call of the coding agent as a collapsible card.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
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
import { isBlobReference, toolDisplayTitle, type ToolItem, type ToolTerminal } from "@/transcript";
import { fetchBlobText } from "./blobs";
import { BlockChip, Chevron, CommandLine, Disclosure, FailureText, JsonBlock, Spinner } from "./bits";
import { useSessionContext } from "./context";
import { diffHunks, type DisplayHunk } from "./diff";
import { ChangeCounts, DiffView } from "./diff-view";
import { MessageBlocks } from "./message-blocks";
import { relativeToWorkspace } from "./paths";
import { cleanTerminalText, toolCategory, toolOutputText, type ToolCategory } from "./tool-text";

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

export function ToolOutputBox({ output, terminal, live }: { output: string; terminal: ToolTerminal | null; live: boolean }) {
  const { node, identifier, abilities } = useSessionContext();
  const [whole, setWhole] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState("");
  const raw = whole ?? output;
  const text = useMemo(() => cleanTerminalText(raw), [raw]);
  const box = useRef<HTMLPreElement>(null);

  useLayoutEffect(() => {
    if (live && box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [text, live]);

  const blob = terminal?.outputBlob ?? null;
  const loadAll = () => {
    if (!blob) return;
    setLoading(true);
    setFailure("");
    fetchBlobText(node, identifier, blob)
      .then(setWhole)
      .catch((error: unknown) => setFailure(errorText(error)))
      .finally(() => setLoading(false));
  };

  return (
    <div className="overflow-hidden rounded-md border bg-background">
      {terminal?.truncated && whole === null && (
        <div className="flex flex-wrap items-center gap-2 border-b px-2.5 py-1 text-[11px] text-text-muted">
          <span>Earlier output not shown.</span>
          {blob && abilities.hasHistory && (
            <Button variant="ghost" size="xs" disabled={loading} onClick={loadAll}>
              {loading && <Spinner className="size-3" />} Show all {formatBytes(blob.bytes)}
            </Button>
          )}
          <FailureText text={failure} />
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

/** Open state: a terminal-like tool opens by itself while it runs and closes again when it
 *  ended well, unless the user toggled it. */
function useOpenState(terminalLike: boolean, status: string, exitCode: number | null, focused: number) {
  const [state, setState] = useState(() => {
    const open = terminalLike && status === "in_progress";
    return { open, auto: open, status };
  });
  let current = state;
  if (status !== state.status) {
    current = { ...state, status };
    if (terminalLike && status === "in_progress" && !state.open) current = { open: true, auto: true, status };
    else if (terminalLike && status === "completed" && state.auto && (exitCode ?? 0) === 0) current = { open: false, auto: false, status };
    setState(current);
  }
  const [seenFocus, setSeenFocus] = useState(focused);
  if (focused !== seenFocus) {
    setSeenFocus(focused);
    if (focused > 0 && !current.open) {
      current = { ...current, open: true, auto: false };
      setState(current);
    }
  }
  const toggle = () => setState((s) => ({ ...s, open: !s.open, auto: false }));
  return [current.open, toggle] as const;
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
  const hunks: DisplayHunk[] = diffs.flatMap((diff) => diffHunks(diff) ?? []);
  const rawOutputIsText = typeof item.rawOutput === "string";
  const expandable =
    output !== "" || diffs.length > 0 || blocks.length > 0 || item.rawInput !== null || item.rawOutput !== null || item.command !== "";
  const [open, toggle] = useOpenState(terminalLike, item.status, item.terminal?.exitCode ?? null, focused);

  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (focused > 0) card.current?.scrollIntoView?.({ behavior: "smooth", block: "center" });
  }, [focused]);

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
            <DiffView key={i} change={diff} />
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
