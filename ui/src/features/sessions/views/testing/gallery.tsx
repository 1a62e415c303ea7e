// Test support only, never shipped: the sample session drawn as a session body
// would draw it, for the screenshot tests. It sends nothing anywhere.
import { useCallback, useMemo, useState } from "react";
import { createRoot } from "react-dom/client";
import "@/index.css";
import { TooltipProvider } from "@/kit";
import { SessionContext } from "../context";
import { SessionControls } from "../session-controls";
import { SessionStatusStrip } from "../status-strip";
import { TranscriptItems } from "../transcript-items";
import { foldEvents, sampleContext, sampleEvents } from "./sample-session";

const transcript = foldEvents(sampleEvents());
const nothing = () => undefined;
const answered = async () => true;

function Gallery() {
  const [focus, setFocus] = useState<{ id: string; count: number } | null>(null);
  const showTool = useCallback((id: string) => setFocus((f) => ({ id, count: (f?.count ?? 0) + 1 })), []);
  const context = useMemo(() => sampleContext({ showTool }), [showTool]);
  const showRequest = useCallback((id: string) => document.getElementById(id)?.scrollIntoView({ block: "center" }), []);
  return (
    <TooltipProvider>
      <SessionContext.Provider value={context}>
        <div data-testid="session-gallery" className="flex h-full flex-col">
          <div data-testid="conversation" className="min-h-0 flex-1 overflow-y-auto">
            <div className="mx-auto flex max-w-3xl flex-col gap-3 px-6 py-5">
              <TranscriptItems
                transcript={transcript}
                agentName={context.agentName}
                focus={focus}
                onAnswer={answered}
                onAnswerQuestion={answered}
                onOpenSubagent={nothing}
                onDismiss={nothing}
              />
            </div>
          </div>
          <div className="border-t">
            <div className="mx-auto flex max-w-3xl flex-col gap-2 px-6 py-3">
              <SessionStatusStrip transcript={transcript} changedFiles={2} onShowRequest={showRequest} onShowFiles={nothing} />
              <SessionControls session={transcript.session} canConfigure onChoose={answered} />
            </div>
          </div>
        </div>
      </SessionContext.Provider>
    </TooltipProvider>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Gallery />);
