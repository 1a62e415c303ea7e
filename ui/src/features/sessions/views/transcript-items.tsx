// The items of a session's transcript as the conversation column draws them.
import { memo, useEffect, useLayoutEffect, useRef, useState, type FocusEvent } from "react";
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { CircleExclamationPoint, Info, Shrink, TriangleExclamationPoint, X } from "lucide-react";
import { scrollParentOf } from "@/kit/virtual-list";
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
import { PermissionCard } from "./permission-card";
import { QuestionCard } from "./question-card";
import { useSessionContext } from "./context";
import { LongMessageText, MessageBlocks, firstTextBlob } from "./message-blocks";
import { ConversationScrolls, registerReveal } from "./reveal";
import { ToolCallCard, ToolStatusIcon, followWholeOutput } from "./tool-card";
import { useViewState, ViewStates, ViewStateScope } from "./view-state";

/** Answers true once the service took the answer; a failure is shown by whoever sends it. */
export type AnswerPermission = (request: string, optionId: string) => Promise<boolean>;
export type AnswerQuestion = (request: string, action: string, content?: Record<string, unknown>) => Promise<boolean>;

export interface TranscriptItemActions {
  onAnswer: AnswerPermission;
  onAnswerQuestion: AnswerQuestion;
  /** Absent where there is nowhere to open a sub-agent. */
  onOpenSubagent?: (id: string) => void;
  onDismiss: (key: string) => void;
}

export function ThoughtRow({ item }: { item: ThoughtItem }) {
  const [open, setOpen] = useViewState("open", false);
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
      {open && (
        <div className="pl-5 text-[12px] text-text-muted">
          <LongMessageText preview={item.text} blob={null} markdown={false} />
        </div>
      )}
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
  const [open, setOpen] = useViewState("open", false);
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

export function turnText(stopReason: string): string {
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

/** Items that draw nothing take no row (a row would leave a gap). */
function drawsNothing(item: TranscriptItem): boolean {
  if (item.kind === "turn") return turnText(item.stopReason) === "";
  return item.kind === "replay" && item.phase === "end" && item.hidden;
}

interface Entry {
  item: TranscriptItem;
  nested: boolean;
  hasTool: boolean;
  focused: number;
}

interface RowProps extends TranscriptItemActions {
  entry: Entry;
  agentName: string;
}

// A new event draws again only the rows whose entry it changed.
const Row = memo(function Row({ entry, agentName, ...actions }: RowProps) {
  return (
    <TranscriptItemView item={entry.item} agentName={agentName} nested={entry.nested} hasTool={entry.hasTool} focused={entry.focused} {...actions} />
  );
});

/** Space under each item. */
const rowGap = 12;

/** A conversation of this many items or more draws only the items near the screen. */
export const windowFrom = 100;

/** Items drawn beyond each edge of the screen, so that Tab and the arrow keys reach the next one. */
const overscan = 8;

/** A guess at an item's height before it is drawn; the real one replaces it once measured. */
function estimateHeight(item: TranscriptItem): number {
  switch (item.kind) {
    case "user":
      return 40 + 20 * Math.min(10, Math.ceil(item.text.length / 90));
    case "agent":
      return 24 * Math.min(40, Math.max(1, Math.ceil(item.text.length / 100)));
    case "tool":
      return 38;
    case "plan":
      return 36 + 22 * item.entries.length;
    case "permission":
    case "elicitation":
      return 160;
    case "notice":
      return 60;
    default:
      return 20;
  }
}

/** The card's element id of an item, as "Show" and `showTool` name it. */
function elementIdOf(item: TranscriptItem): string {
  if (item.kind === "tool") return `tool-${item.id}`;
  if (item.kind === "permission") return `permission-${item.request}`;
  if (item.kind === "elicitation") return `elicitation-${item.request}`;
  return "";
}

export interface TranscriptItemsProps extends TranscriptItemActions {
  transcript: SessionTranscript;
  agentName: string;
  /** The tool card to open and scroll to, with a counter that grows on each request. */
  focus?: { id: string; count: number } | null;
  /** Keys of notices the user dismissed. */
  dismissed?: ReadonlySet<string>;
}

/** Every item of a transcript in order, 12 px apart (place it in a column with the same gap), tool
 *  cards nested under their parent tool, dismissed notices left out. A long conversation draws
 *  only the items near the screen of its scrolling ancestor, and the ones the user works in (with
 *  the focus, waiting for an answer, or asked for); what the user did to an item (opened, loaded,
 *  typed) is kept while it is not drawn. Give it stable actions: a new action draws every item again. */
export function TranscriptItems({ transcript, agentName, focus = null, dismissed, ...actions }: TranscriptItemsProps) {
  const { node, identifier } = useSessionContext();
  const items = transcript.items;
  const [states] = useState(() => new ViewStates());
  // The same entry object while an item and its flags stay, so rows compare entries by identity.
  const [known] = useState(() => new WeakMap<TranscriptItem, Entry>());
  const toolIds = new Set<string>();
  for (const item of items) if (item.kind === "tool") toolIds.add(item.id);
  const entries: Entry[] = [];
  for (const item of items) {
    if ((item.kind === "notice" && dismissed?.has(item.key)) || drawsNothing(item)) continue;
    const nested = item.kind === "tool" && item.parentToolCallId !== "" && toolIds.has(item.parentToolCallId);
    const hasTool = item.kind === "permission" && item.toolCallId !== "" && toolIds.has(item.toolCallId);
    const focused = item.kind === "tool" && focus !== null && focus.id === item.id ? focus.count : 0;
    let entry = known.get(item);
    if (!entry || entry.nested !== nested || entry.hasTool !== hasTool || entry.focused !== focused) {
      entry = { item, nested, hasTool, focused };
      known.set(item, entry);
    }
    entries.push(entry);
  }
  const windowed = entries.length >= windowFrom;

  const list = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [margin, setMargin] = useState(0);
  const [focusedKey, setFocusedKey] = useState<string | null>(null);

  // Where the list starts inside its scrolling box (as the kit's list finds it); whatever lies
  // above it can change height.
  useLayoutEffect(() => {
    const element = list.current;
    if (element === null || !windowed) return;
    const parent = scrollParentOf(element);
    setScroller(parent);
    const measure = () => setMargin(element.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(parent);
    if (parent.firstElementChild !== null) observer.observe(parent.firstElementChild);
    return () => observer.disconnect();
  }, [windowed]);

  // Drawn wherever they lie: the item holding the focus, requests that wait for the user, the tool
  // asked for.
  const pinned: number[] = [];
  entries.forEach((entry, index) => {
    const item = entry.item;
    if (item.key === focusedKey || entry.focused > 0 || ((item.kind === "permission" || item.kind === "elicitation") && item.resolved === null)) pinned.push(index);
  });

  // The virtualiser hands out fresh functions on every draw; this component is not memoised by design.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: entries.length,
    // Not before the scrolling box is known: the virtualiser would take its offset as 0 and go there.
    enabled: windowed && scroller !== null,
    getScrollElement: () => scroller,
    initialOffset: () => scroller?.scrollTop ?? 0,
    estimateSize: (index) => estimateHeight(entries[index]!.item) + rowGap,
    getItemKey: (index) => entries[index]!.item.key,
    overscan,
    scrollMargin: margin,
    // Items removed or added above the view leave what the user reads in its place.
    anchorTo: "end",
    rangeExtractor: (range: Range) => {
      const indexes = new Set(defaultRangeExtractor(range));
      for (const index of pinned) if (index < range.count) indexes.add(index);
      return [...indexes].sort((a, b) => a - b);
    },
  });

  // Scrolls to a card smoothly, centred, measuring the items on the way; false for an unknown card.
  const revealIndex = useRef<(elementId: string) => boolean>(() => false);
  revealIndex.current = (elementId: string) => {
    if (!windowed) return false;
    const index = entries.findIndex((entry) => elementIdOf(entry.item) === elementId);
    if (index < 0) return false;
    virtualizer.scrollToIndex(index, { align: "center", behavior: "smooth" });
    return true;
  };
  useEffect(() => (identifier === "" ? undefined : registerReveal(node, identifier, (id) => revealIndex.current(id))), [node, identifier]);

  useLayoutEffect(() => {
    for (const item of items) followWholeOutput(states, item);
  }, [items, states]);

  // A tool asked for (`showTool`) is scrolled to by the list, which knows where it lies.
  const shownFocus = useRef(focus?.count ?? 0);
  useLayoutEffect(() => {
    if (focus === null || focus.count === shownFocus.current) return;
    shownFocus.current = focus.count;
    revealIndex.current(`tool-${focus.id}`);
  }, [focus]);

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const row = (event.target as HTMLElement).closest<HTMLElement>("[data-key]");
    setFocusedKey(row?.dataset.key ?? null);
  };
  // The focus leaving the window stays with its item, for when the user comes back.
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (event.relatedTarget instanceof Node && !event.currentTarget.contains(event.relatedTarget)) setFocusedKey(null);
  };

  const rows = windowed ? virtualizer.getVirtualItems().map((row) => ({ entry: entries[row.index]!, index: row.index, start: row.start })) : entries.map((entry, index) => ({ entry, index, start: 0 }));
  return (
    <ConversationScrolls.Provider value={windowed}>
      <div
        ref={list}
        onFocus={onFocus}
        onBlur={onBlur}
        className="-mb-3"
        style={windowed ? { position: "relative", height: virtualizer.getTotalSize() } : undefined}
      >
        {rows.map(({ entry, index, start }) => (
          <div
            key={entry.item.key}
            data-key={entry.item.key}
            data-index={index}
            ref={windowed ? virtualizer.measureElement : undefined}
            style={
              windowed
                ? { position: "absolute", top: 0, left: 0, width: "100%", paddingBottom: rowGap, transform: `translateY(${start - margin}px)` }
                : { paddingBottom: rowGap }
            }
          >
            <ViewStateScope states={states} name={entry.item.key}>
              <Row entry={entry} agentName={agentName} {...actions} />
            </ViewStateScope>
          </div>
        ))}
      </div>
    </ConversationScrolls.Provider>
  );
}
