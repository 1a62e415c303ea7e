// The items of a session's transcript as the conversation column draws them.
import { memo, useState } from "react";
import { CircleExclamationPoint, Info, Shrink, TriangleExclamationPoint, X } from "lucide-react";
import { cn } from "@/look/cn";
import { MarkdownView } from "@/features/markdown";
import type {
  CompactionItem,
  NoticeItem,
  PlanEntry,
  PlanItem,
  SessionTranscript,
  ThoughtItem,
  TranscriptItem,
} from "@/transcript";
import { Chevron, Spinner } from "./bits";
import { LongMessageText, MessageBlocks, firstTextBlob } from "./message-blocks";
import { PermissionCard } from "./permission-card";
import { QuestionCard } from "./question-card";
import { ToolCallCard, ToolStatusIcon } from "./tool-card";

export type AnswerPermission = (request: string, optionId: string) => void;
export type AnswerQuestion = (request: string, action: string, content?: Record<string, unknown>) => Promise<boolean>;

export interface TranscriptItemActions {
  onAnswer: AnswerPermission;
  onAnswerQuestion: AnswerQuestion;
  /** Absent where there is nowhere to open a sub-agent. */
  onOpenSubagent?: (id: string) => void;
  onDismiss: (key: string) => void;
}

export function ThoughtRow({ item }: { item: ThoughtItem }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="flex flex-col gap-1">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-fit items-center gap-1 text-[12px] text-text-muted hover:text-text"
      >
        <Chevron open={open} /> Thinking
      </button>
      {open && <div className="pl-5 text-[12px] whitespace-pre-wrap text-text-muted [overflow-wrap:anywhere]">{item.text}</div>}
    </div>
  );
}

export function ReplayDivider({ label }: { label: string }) {
  return (
    <div className="flex items-center gap-3 text-[11px] text-text-faint">
      <span className="h-px flex-1 bg-border" />
      <span>{label}</span>
      <span className="h-px flex-1 bg-border" />
    </div>
  );
}

export function CompactionRow({ item }: { item: Pick<CompactionItem, "status" | "summary" | "error"> }) {
  const [open, setOpen] = useState(false);
  const hasSummary = item.summary !== "";
  let label: string;
  if (item.status === "in_progress") label = "Compacting the conversation…";
  else if (item.status === "failed") label = "Compacting failed" + (item.error !== "" ? ` — ${item.error}` : "");
  else if (item.status === "cancelled") label = "Compacting stopped";
  else label = "The conversation was compacted";
  return (
    <div className="flex flex-col gap-1.5">
      <button
        type="button"
        disabled={!hasSummary}
        aria-expanded={hasSummary ? open : undefined}
        onClick={() => setOpen(!open)}
        className="flex w-fit items-center gap-1.5 text-[12px] text-text-muted enabled:hover:text-text disabled:cursor-default"
      >
        {item.status === "in_progress" ? <Spinner /> : <Shrink aria-hidden className="size-3.5" />}
        {label}
        {hasSummary && <Chevron open={open} />}
      </button>
      {open && hasSummary && (
        <div className="rounded-lg border bg-card px-3 py-2">
          <MarkdownView markdown={item.summary} />
        </div>
      )}
    </div>
  );
}

export function planStatus(status: string): "completed" | "in_progress" | "pending" {
  return status === "completed" || status === "in_progress" ? status : "pending";
}

export function PlanEntryRow({ entry }: { entry: PlanEntry }) {
  const done = entry.status === "completed";
  return (
    <div className="flex items-start gap-2">
      <span className="mt-0.5">
        <ToolStatusIcon status={planStatus(entry.status)} />
      </span>
      <span className={cn("min-w-0 [overflow-wrap:anywhere]", done && "text-text-muted line-through")}>{entry.content}</span>
    </div>
  );
}

function PlanCard({ item }: { item: PlanItem }) {
  return (
    <div className="flex flex-col gap-1.5 rounded-lg border bg-card px-3 py-2.5 text-[12px]">
      <span className="font-medium">{item.source === "todos" ? "To-dos" : "Plan"}</span>
      {item.entries.map((entry, i) => (
        <PlanEntryRow key={i} entry={entry} />
      ))}
    </div>
  );
}

const noticeLooks = {
  error: { box: "border-red/60 bg-red/10", icon: CircleExclamationPoint, colour: "text-red" },
  warning: { box: "border-amber/60 bg-amber/10", icon: TriangleExclamationPoint, colour: "text-amber" },
  other: { box: "bg-card", icon: Info, colour: "text-text-muted" },
};

function NoticeRow({ item, onDismiss }: { item: NoticeItem; onDismiss: (key: string) => void }) {
  const look = item.severity === "error" ? noticeLooks.error : item.severity === "warning" ? noticeLooks.warning : noticeLooks.other;
  const Icon = look.icon;
  return (
    <div className={cn("flex items-start gap-2.5 rounded-lg border px-3 py-2.5 text-[13px]", look.box)}>
      <Icon aria-hidden className={cn("mt-0.5 size-4 shrink-0", look.colour)} />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        {item.title !== "" && <span className="font-medium">{item.title}</span>}
        <span className="whitespace-pre-wrap text-text-muted [overflow-wrap:anywhere]">{item.text}</span>
      </div>
      <button
        type="button"
        aria-label="Dismiss"
        title="Dismiss"
        onClick={() => onDismiss(item.key)}
        className="flex size-5 shrink-0 items-center justify-center rounded-sm text-text-faint hover:bg-surface-raised hover:text-text"
      >
        <X aria-hidden className="size-3.5" />
      </button>
    </div>
  );
}

function turnText(stopReason: string): string {
  if (stopReason === "" || stopReason === "end_turn") return "";
  if (stopReason === "cancelled") return "Stopped.";
  return "Stopped: " + stopReason.replaceAll("_", " ");
}

export interface TranscriptItemViewProps extends TranscriptItemActions {
  item: TranscriptItem;
  agentName: string;
  nested?: boolean;
  /** A counter that opens and scrolls to a tool card each time it grows. */
  focused?: number;
  hasTool?: boolean;
}

export const TranscriptItemView = memo(function TranscriptItemView({
  item,
  agentName,
  nested = false,
  focused = 0,
  hasTool = false,
  onAnswer,
  onAnswerQuestion,
  onOpenSubagent,
  onDismiss,
}: TranscriptItemViewProps) {
  switch (item.kind) {
    case "user": {
      const blob = firstTextBlob(item.blocks);
      return (
        <div className="flex flex-col items-end gap-1.5">
          {item.source === "replay" && <span className="text-[11px] text-text-faint">earlier</span>}
          {(item.text !== "" || blob) && (
            <div className="max-w-[80%] rounded-xl border bg-secondary px-3.5 py-2 text-[14px]">
              <LongMessageText preview={item.text} blob={blob} markdown={false} />
            </div>
          )}
          <MessageBlocks blocks={item.blocks} align="end" />
          {item.by !== "" && (
            <span className="text-[11px] text-text-faint">{item.by === "local" ? "from this device" : `from ${item.by}`}</span>
          )}
        </div>
      );
    }
    case "agent": {
      const blob = firstTextBlob(item.blocks);
      return (
        <div className="flex flex-col gap-1.5 text-[14px]">
          {(item.text !== "" || blob) && <LongMessageText preview={item.text} blob={blob} markdown />}
          <MessageBlocks blocks={item.blocks} />
        </div>
      );
    }
    case "thought":
      return <ThoughtRow item={item} />;
    case "tool":
      return (
        <div className={cn(nested && "ml-5 border-l pl-3")}>
          <ToolCallCard item={item} focused={focused} onOpenSubagent={onOpenSubagent} />
        </div>
      );
    case "plan":
      return <PlanCard item={item} />;
    case "permission":
      return <PermissionCard item={item} onAnswer={onAnswer} hasTool={hasTool} />;
    case "elicitation":
      return (
        <div id={`elicitation-${item.request}`}>
          <QuestionCard item={item} onAnswer={onAnswerQuestion} />
        </div>
      );
    case "notice":
      return <NoticeRow item={item} onDismiss={onDismiss} />;
    case "compaction":
      return <CompactionRow item={item} />;
    case "replay":
      if (item.phase === "start") {
        return (
          <ReplayDivider
            label={item.hidden ? `${agentName} took the conversation up again` : `The earlier conversation, from ${agentName}`}
          />
        );
      }
      return item.hidden ? null : <ReplayDivider label="Continued here" />;
    case "turn": {
      const text = turnText(item.stopReason);
      return text === "" ? null : <div className="text-[11px] text-text-faint">{text}</div>;
    }
    case "error":
      return <div className="text-[12px] text-red [overflow-wrap:anywhere]">{item.message}</div>;
    default:
      return null;
  }
});

interface Entry {
  item: TranscriptItem;
  nested: boolean;
  hasTool: boolean;
  focused: number;
}

interface ChunkProps extends TranscriptItemActions {
  entries: Entry[];
  agentName: string;
}

const sameEntries = (a: Entry[], b: Entry[]) => a.length === b.length && a.every((entry, i) => entry === b[i]);

// A long conversation is drawn in chunks that compare their items by identity, so a new event
// draws again only the chunk it touches, not every item of the transcript; the browser lays out
// only the chunks in view, so a new item costs no layout of the whole conversation.
const Chunk = memo(
  function Chunk({ entries, agentName, ...actions }: ChunkProps) {
    return (
      <div className="flex flex-col gap-3 [contain-intrinsic-size:auto_800px] [content-visibility:auto]">
        {entries.map((entry) => (
          <TranscriptItemView
            key={entry.item.key}
            item={entry.item}
            agentName={agentName}
            nested={entry.nested}
            hasTool={entry.hasTool}
            focused={entry.focused}
            {...actions}
          />
        ))}
      </div>
    );
  },
  (a, b) =>
    a.agentName === b.agentName &&
    a.onAnswer === b.onAnswer &&
    a.onAnswerQuestion === b.onAnswerQuestion &&
    a.onOpenSubagent === b.onOpenSubagent &&
    a.onDismiss === b.onDismiss &&
    sameEntries(a.entries, b.entries),
);

const chunkSize = 64;

export interface TranscriptItemsProps extends TranscriptItemActions {
  transcript: SessionTranscript;
  agentName: string;
  /** The tool card to open and scroll to, with a counter that grows on each request. */
  focus?: { id: string; count: number } | null;
  /** Keys of notices the user dismissed. */
  dismissed?: ReadonlySet<string>;
}

/** Every item of a transcript in order with 12 px gaps (place it in a column with the same gap),
 *  tool cards nested under their parent tool, dismissed notices left out. Give it stable actions:
 *  a new action draws every item again. */
export function TranscriptItems({ transcript, agentName, focus = null, dismissed, ...actions }: TranscriptItemsProps) {
  const items = transcript.items;
  const toolIds = new Set<string>();
  for (const item of items) if (item.kind === "tool") toolIds.add(item.id);
  // The same entry object while an item and its flags stay, so chunks compare entries by identity.
  const [known] = useState(() => new WeakMap<TranscriptItem, Entry>());
  const chunks: Entry[][] = [];
  let chunk: Entry[] = [];
  for (const item of items) {
    if (item.kind === "notice" && dismissed?.has(item.key)) continue;
    const nested = item.kind === "tool" && item.parentToolCallId !== "" && toolIds.has(item.parentToolCallId);
    const hasTool = item.kind === "permission" && item.toolCallId !== "" && toolIds.has(item.toolCallId);
    const focused = item.kind === "tool" && focus !== null && focus.id === item.id ? focus.count : 0;
    let entry = known.get(item);
    if (!entry || entry.nested !== nested || entry.hasTool !== hasTool || entry.focused !== focused) {
      entry = { item, nested, hasTool, focused };
      known.set(item, entry);
    }
    chunk.push(entry);
    if (chunk.length === chunkSize) {
      chunks.push(chunk);
      chunk = [];
    }
  }
  if (chunk.length > 0) chunks.push(chunk);
  return chunks.map((entries, i) => <Chunk key={i} entries={entries} agentName={agentName} {...actions} />);
}
