// Test support only, never shipped: a session's conversation as its body draws it, sticking to the
// bottom as it does, opened on a generated transcript and then given more events. The benchmarks
// in bench/page and the browser tests drive it through `window.transcriptBench`.
import { useCallback, useMemo, useState } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import "@/index.css";
import { TooltipProvider } from "@/kit";
import { applySessionEvent, emptyTranscript, type SessionTranscript } from "@/transcript";
import { SessionContext } from "../context";
import { SessionControls } from "../session-controls";
import { SessionStatusStrip } from "../status-strip";
import { TranscriptItems } from "../transcript-items";
import { useFollowBottom } from "../follow-bottom";
import { sampleContext, workEvents, type SessionEvent } from "./sample-session";

const nothing = () => undefined;
const answered = async () => true;

function Body({ transcript }: { transcript: SessionTranscript }) {
  const [focus, setFocus] = useState<{ id: string; count: number } | null>(null);
  const showTool = useCallback((id: string) => setFocus((f) => ({ id, count: (f?.count ?? 0) + 1 })), []);
  const context = useMemo(() => sampleContext({ showTool }), [showTool]);
  const showRequest = useCallback((id: string) => document.getElementById(id)?.scrollIntoView({ behavior: "smooth", block: "center" }), []);
  const { column, content, onScroll } = useFollowBottom(transcript);

  return (
    <TooltipProvider>
      <SessionContext.Provider value={context}>
        <div className="flex h-full flex-col">
          <div
            ref={column}
            data-testid="conversation"
            className="min-h-0 flex-1 overflow-y-auto px-6 py-5"
            onScroll={onScroll}
          >
            <div ref={content} id="column" className="mx-auto flex max-w-3xl flex-col gap-3">
              <TranscriptItems
                transcript={transcript}
                agentName="Claude Code"
                focus={focus}
                onAnswer={answered}
                onAnswerQuestion={answered}
                onOpenSubagent={nothing}
                onDismiss={nothing}
              />
            </div>
          </div>
          <div className="mx-auto flex w-full max-w-3xl flex-col gap-2 border-t px-6 py-3">
            <SessionStatusStrip transcript={transcript} changedFiles={3} onShowRequest={showRequest} onShowFiles={nothing} />
            <SessionControls session={transcript.session} canConfigure onChoose={answered} />
          </div>
        </div>
      </SessionContext.Provider>
    </TooltipProvider>
  );
}

type Wire = readonly (readonly [string, string])[];
const wire = (events: SessionEvent[]): Wire => events.map(([kind, data]) => [kind, typeof data === "string" ? data : JSON.stringify(data)] as const);
// Prompts, answers, tool calls and turn ends, with identifiers no opened transcript uses.
const appendPool = wire(workEvents(400, 1_000_000));

const update = (u: Record<string, unknown>): SessionEvent => ["agent-update", { type: "update", update: u }];

const waitingRequest: SessionEvent = [
  "permission",
  {
    request: "early-1",
    toolCall: { toolCallId: "early-tool", title: "Run the migration", rawInput: { command: "npm run migrate" } },
    options: [{ optionId: "yes", name: "Allow", kind: "allow_once" }],
  },
];

/** A file of `lines` lines, and the same file with every line rewritten. */
function rewrite(lines: number): { oldText: string; newText: string } {
  const file = (word: string) => Array.from({ length: lines }, (_, i) => `export const ${word}${i} = { index: ${i}, label: "${word} ${i}" };`).join("\n") + "\n";
  return { oldText: file("before"), newText: file("after") };
}

/** An agent's message of about `bytes` bytes of Markdown, sent in chunks of about 200 KB. */
function hugeMessage(bytes: number): SessionEvent[] {
  const paragraph = (i: number) => `Paragraph ${i}: the **report** goes on with \`details\` and more words, ${"and more words ".repeat(20)}\n\n`;
  const events: SessionEvent[] = [];
  let chunk = "";
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const text = paragraph(i);
    chunk += text;
    size += text.length;
    if (chunk.length >= 200_000) {
      events.push(update({ sessionUpdate: "agent_message_chunk", messageId: "huge", content: { type: "text", text: chunk } }));
      chunk = "";
    }
  }
  if (chunk !== "") events.push(update({ sessionUpdate: "agent_message_chunk", messageId: "huge", content: { type: "text", text: chunk } }));
  return events;
}

/** A value nested `depth` levels deep, as JSON text from the wire. */
const deepJson = (depth: number) => '{"a":'.repeat(depth) + "1" + "}".repeat(depth);

/** Sessions with one large thing in them, after some ordinary work. */
function caseEvents(name: string): Wire {
  const before = wire(workEvents(40));
  const rewritten = /^rewrite-(\d+)$/.exec(name);
  if (rewritten) {
    const { oldText, newText } = rewrite(Number(rewritten[1]));
    const edit = update({
      sessionUpdate: "tool_call",
      toolCallId: "big-edit",
      title: "Edit src/generated/tokens.ts",
      kind: "edit",
      status: "completed",
      content: [{ type: "diff", path: "/home/ana/projects/atlas/src/generated/tokens.ts", oldText, newText }],
    });
    return [...before, ...wire([edit])];
  }
  if (name === "message-20mb") return [...before, ...wire(hugeMessage(20_000_000))];
  if (name === "deep-10000") {
    // The raw input as the wire carries it: text that the fold parses.
    const deep = deepJson(10_000);
    const tool = `{"type":"update","update":{"sessionUpdate":"tool_call","toolCallId":"deep","title":"Deep input","kind":"other","status":"pending","rawInput":${deep}}}`;
    const permission = `{"request":"deep-1","toolCall":{"toolCallId":"deep","title":"Deep input","rawInput":${deep}},"options":[{"optionId":"yes","name":"Allow","kind":"allow_once"}]}`;
    return [...before, ["agent-update", tool], ["permission", permission]];
  }
  throw new Error(`no case ${name}`);
}

let root: Root | null = null;
let transcript = emptyTranscript;
let appended = 0;

/** Draws, then lays out the last item, which a new event touches. */
function draw(): void {
  flushSync(() => root!.render(<Body transcript={transcript} />));
  const rows = document.querySelectorAll("[data-key]");
  (rows[rows.length - 1] ?? document.body).getBoundingClientRect();
}

function fold(events: Wire): void {
  let sequence = transcript.sequence;
  for (const [kind, data] of events) transcript = applySessionEvent(transcript, kind, data, ++sequence);
}

/** The most a read of the session's stream hands the page at once. */
const readSize = 4 * 1024 * 1024;

const nextTask = () => new Promise<void>((done) => setTimeout(done, 0));

/** The longest task of the page that ends within `ms` from now, as the browser reports long tasks. */
function longestTaskWithin(ms: number): Promise<number> {
  return new Promise((done) => {
    let longest = 0;
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
    });
    observer.observe({ type: "longtask" });
    setTimeout(() => {
      for (const entry of observer.takeRecords()) longest = Math.max(longest, entry.duration);
      observer.disconnect();
      done(longest);
    }, ms);
  });
}

const bench = {
  /** Opens a session whose stream holds `items` events of ordinary work: folds them all and draws.
   *  With `requestAt`, a permission request that waits for the user comes after that many events. */
  open(items: number, requestAt?: number): number {
    root?.unmount();
    const work = workEvents(items);
    if (requestAt !== undefined) work.splice(requestAt, 0, waitingRequest);
    const events = wire(work);
    const start = performance.now();
    root = createRoot(document.getElementById("root")!);
    transcript = emptyTranscript;
    fold(events);
    draw();
    appended = 0;
    return performance.now() - start;
  },
  /** Folds `count` more events into the open transcript, one at a time, and answers each one's time. */
  append(count: number): number[] {
    const times: number[] = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      fold([appendPool[appended++ % appendPool.length]!]);
      draw();
      times.push(performance.now() - start);
    }
    return times;
  },
  items: () => transcript.items.length,
  /** Opens one of the large sessions (`caseEvents`) as a session screen does: the records folded in
   *  the reads the stream reader hands them in (at most 4 MiB each, a task each), the conversation
   *  drawn after each read in a task of its own. Answers the longest fold, the longest draw, and the
   *  longest task from the first read until a second and a half after the last draw. */
  async openCase(name: string): Promise<{ fold: number; draw: number; longest: number }> {
    bench.leave();
    const events = caseEvents(name);
    const reads: Wire[] = [];
    let read: (readonly [string, string])[] = [];
    let size = 0;
    for (const event of events) {
      if (size + event[1].length > readSize && read.length > 0) {
        reads.push(read);
        read = [];
        size = 0;
      }
      read.push(event);
      size += event[1].length;
    }
    reads.push(read);
    await nextTask();
    const watching = longestTaskWithin(1500 + 50 * reads.length);
    root = createRoot(document.getElementById("root")!);
    let folded = 0;
    let drawn = 0;
    for (const batch of reads) {
      let start = performance.now();
      fold(batch);
      folded = Math.max(folded, performance.now() - start);
      await nextTask();
      start = performance.now();
      draw();
      drawn = Math.max(drawn, performance.now() - start);
      await nextTask();
    }
    const longest = await watching;
    return { fold: folded, draw: drawn, longest: Math.max(longest, folded, drawn) };
  },
  /** Clicks the header of a tool card and answers the longest task from the click until a second after. */
  async openCard(id: string): Promise<{ click: number; longest: number }> {
    const toggle = document.querySelector<HTMLButtonElement>(`#tool-${id} button[aria-expanded]`);
    if (!toggle) throw new Error(`no card tool-${id}`);
    await nextTask();
    const watching = longestTaskWithin(1500);
    const start = performance.now();
    flushSync(() => toggle.click());
    document.getElementById(`tool-${id}`)!.getBoundingClientRect();
    const click = performance.now() - start;
    return { click, longest: Math.max(await watching, click) };
  },
  /** Leaves the session: nothing of it stays drawn or held. */
  leave(): void {
    root?.unmount();
    root = null;
    transcript = emptyTranscript;
    appended = 0;
  },
};

declare global {
  interface Window {
    transcriptBench: typeof bench;
  }
}
window.transcriptBench = bench;
