// Test support only, never shipped: a session's conversation as its body draws it, opened on a
// transcript of a given length and then given one more event at a time, each step timed up to
// the layout of what it changed. The benchmark in bench/page drives it.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import "@/index.css";
import { TooltipProvider } from "@/kit";
import { applySessionEvent, emptyTranscript, type SessionTranscript } from "@/transcript";
import { SessionContext } from "../context";
import { SessionControls } from "../session-controls";
import { SessionStatusStrip } from "../status-strip";
import { TranscriptItems } from "../transcript-items";
import { sampleContext, workEvents, type SessionEvent } from "./sample-session";

const context = sampleContext();
const nothing = () => undefined;
const answered = async () => true;

function Body({ transcript }: { transcript: SessionTranscript }) {
  return (
    <TooltipProvider>
      <SessionContext.Provider value={context}>
        <div className="flex h-full flex-col">
          <div className="min-h-0 flex-1 overflow-y-auto">
            <div id="column" className="mx-auto flex max-w-3xl flex-col gap-3 px-6 py-5">
              <TranscriptItems transcript={transcript} agentName="Claude Code" onAnswer={answered} onAnswerQuestion={answered} onDismiss={nothing} />
            </div>
          </div>
          <div className="mx-auto flex w-full max-w-3xl flex-col gap-2 border-t px-6 py-3">
            <SessionStatusStrip transcript={transcript} changedFiles={3} onShowRequest={nothing} onShowFiles={nothing} />
            <SessionControls session={transcript.session} canConfigure onChoose={answered} />
          </div>
        </div>
      </SessionContext.Provider>
    </TooltipProvider>
  );
}

const wire = (events: SessionEvent[]) => events.map(([kind, data]) => [kind, JSON.stringify(data)] as const);
// Prompts, answers, tool calls and turn ends, with identifiers no opened transcript uses.
const appendPool = wire(workEvents(400, 1_000_000));

let root: Root | null = null;
let transcript = emptyTranscript;
let appended = 0;

/** Draws, then lays out the last item, which a new event touches. */
function draw(): void {
  flushSync(() => root!.render(<Body transcript={transcript} />));
  const last = document.getElementById("column")?.lastElementChild?.lastElementChild;
  (last ?? document.body).getBoundingClientRect();
}

const bench = {
  /** Opens a session whose stream holds `items` events of ordinary work: folds them all and draws. */
  open(items: number): number {
    root?.unmount();
    const events = wire(workEvents(items));
    const start = performance.now();
    root = createRoot(document.getElementById("root")!);
    transcript = emptyTranscript;
    let sequence = 0;
    for (const [kind, data] of events) transcript = applySessionEvent(transcript, kind, data, ++sequence);
    draw();
    appended = 0;
    return performance.now() - start;
  },
  /** Folds `count` more events into the open transcript, one at a time, and answers each one's time. */
  append(count: number): number[] {
    const times: number[] = [];
    for (let i = 0; i < count; i++) {
      const [kind, data] = appendPool[appended++ % appendPool.length]!;
      const start = performance.now();
      transcript = applySessionEvent(transcript, kind, data, transcript.sequence + 1);
      draw();
      times.push(performance.now() - start);
    }
    return times;
  },
  items: () => transcript.items.length,
};

declare global {
  interface Window {
    transcriptBench: typeof bench;
  }
}
window.transcriptBench = bench;
