import { memo, useMemo } from "react";
import { Loader2Icon } from "lucide-react";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/kit/tabs";
import { groupedCount } from "@/look/display";
import { ErrorLine } from "../pieces";
import { elapsedText, extractStreamText, prettyBody } from "./playground-model";
import type { PlaygroundAnswer } from "./use-playground-request";

export type ResponseTab = "text" | "body" | "headers";

const encoder = new TextEncoder();

/** The answer line; `bytes` is the body's size in UTF-8, counted by the caller once per body. */
export function answerSummary(answer: PlaygroundAnswer, bytes: number): string {
  const parts: string[] = [];
  if (answer.streamed && answer.firstByteMilliseconds !== null) parts.push(`first byte ${elapsedText(answer.firstByteMilliseconds)}`);
  if (answer.totalMilliseconds !== null) parts.push(elapsedText(answer.totalMilliseconds));
  if (answer.body !== "") parts.push(`${groupedCount(bytes)} bytes`);
  if (answer.state === "stopped") parts.push("stopped");
  return parts.join(" · ");
}

function AnswerSummary({ answer }: { answer: PlaygroundAnswer }) {
  const bytes = useMemo(() => encoder.encode(answer.body).length, [answer.body]);
  const summary = answerSummary(answer, bytes);
  return (
    <div className="flex flex-wrap items-baseline gap-2 text-[12px]" aria-label="Answer">
      {answer.status !== null && (
        <span className="font-mono" style={{ color: answer.status < 400 ? "var(--online)" : "var(--red)" }}>
          {answer.status} {answer.statusText}
        </span>
      )}
      {summary !== "" && <span className="text-text-muted">{summary}</span>}
    </div>
  );
}

function StreamText({ body, running }: { body: string; running: boolean }) {
  const { text, thinking } = useMemo(() => extractStreamText(body), [body]);
  return (
    <div className="flex flex-col gap-3">
      {thinking !== "" && (
        <div aria-label="Thinking" className="border-l-2 pl-3 text-[13px] whitespace-pre-wrap text-text-faint">
          {thinking}
        </div>
      )}
      {text !== "" ? (
        <div className="text-[13px] whitespace-pre-wrap">{text}</div>
      ) : running || thinking !== "" ? null : (
        <p className="text-[13px] text-text-muted">(no text in these events)</p>
      )}
    </div>
  );
}

function PrettyBody({ body }: { body: string }) {
  const pretty = useMemo(() => prettyBody(body), [body]);
  return <pre className="font-mono text-[12px] break-all whitespace-pre-wrap">{pretty}</pre>;
}

// Drawn again only when the answer or the tab changes, never for a keystroke in the request.
export const ResponseView = memo(function ResponseView({
  answer,
  tab,
  onTab,
}: {
  answer: PlaygroundAnswer | null;
  tab: ResponseTab;
  onTab: (tab: ResponseTab) => void;
}) {
  if (answer === null) return <p className="text-[13px] text-text-muted">Send the request to see what comes back.</p>;
  const tabs: [ResponseTab, string][] = answer.streamed
    ? [
        ["text", "Text"],
        ["body", "Events"],
        ["headers", "Headers"],
      ]
    : [
        ["body", "Body"],
        ["headers", "Headers"],
      ];
  const shown = tabs.some(([value]) => value === tab) ? tab : tabs[0]![0];
  const running = answer.state === "running";
  return (
    <div className="flex flex-col gap-3">
      <AnswerSummary answer={answer} />
      <Tabs value={shown} onValueChange={(value) => onTab(value as ResponseTab)}>
        <TabsList>
          {tabs.map(([value, label]) => (
            <TabsTrigger key={value} value={value}>
              {label}
            </TabsTrigger>
          ))}
        </TabsList>
        <ErrorLine text={answer.error} />
        {/* The panel is Radix's own, so that the selected tab's aria-controls names it. */}
        <TabsContent value={shown} className="min-w-0 rounded-md border bg-surface p-3">
          {shown === "headers" ? (
            <div className="font-mono text-[12px] break-all">
              {answer.headers.map(([name, value], index) => (
                <div key={index}>
                  {name}: {value}
                </div>
              ))}
            </div>
          ) : shown === "text" ? (
            <StreamText body={answer.body} running={running} />
          ) : answer.streamed ? (
            <pre className="font-mono text-[12px] break-all whitespace-pre-wrap">{answer.body}</pre>
          ) : (
            <PrettyBody body={answer.body} />
          )}
          {running && <Loader2Icon aria-label="Waiting for more" className="mt-2 size-4 animate-spin text-text-muted" />}
        </TabsContent>
      </Tabs>
    </div>
  );
});
