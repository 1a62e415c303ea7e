import { useId, useState } from "react";
import { sendFeedback, sendProblem } from "@/agent/api/problems";
import { readFlag, readObject, readText } from "@/agent/read";
import { Button } from "@/kit/button";
import { Input } from "@/kit/input";
import { PageFrame } from "@/kit/page-frame";
import { TitledSectionCard } from "@/kit/titled-section-card";
import { cn } from "@/look/cn";
import { groupedCount } from "@/look/display";
import { useAppVersion } from "@/problems";
import { ErrorLine, useAction } from "../pieces";

type Kind = "report" | "feature";

export const feedbackLimits = { title: 120, report: 2_000, feature: 4_000 } as const;

/** What the agent did with the text: sent on, or kept here to send later. */
export function feedbackResult(answer: unknown): string {
  const o = readObject(answer);
  if (readFlag(o.sent)) return "Sent — thank you.";
  const reason = readText(o.reason);
  return `Kept on this device: ${reason !== "" ? reason : "it goes later"}.`;
}

function KindButton({ label, chosen, onClick }: { label: string; chosen: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      onClick={onClick}
      className={cn(
        "no-select rounded-md border px-3 py-1.5 text-[12px]",
        chosen ? "border-border bg-surface-raised font-medium text-foreground shadow-sm" : "border-transparent text-text-muted hover:text-foreground",
      )}
    >
      {label}
    </button>
  );
}

export function FeedbackScreen() {
  const version = useAppVersion();
  const [kind, setKind] = useState<Kind>("report");
  const [details, setDetails] = useState("");
  const [title, setTitle] = useState("");
  const { busy: sending, error, run } = useAction();
  const [result, setResult] = useState<string | null>(null);
  const titleId = useId();
  const detailsId = useId();
  const report = kind === "report";
  const limit = report ? feedbackLimits.report : feedbackLimits.feature;
  // A suggestion's details may be longer than a report holds; switching keeps them, and they are not sent as a report.
  const tooLong = details.length > limit;
  const ready = !sending && !tooLong && (report ? details.trim() !== "" : title.trim() !== "");

  function send() {
    if (!ready) return;
    setResult(null);
    const sentDetails = details;
    const sentTitle = report ? null : title;
    void run(async (live) => {
      const answer = report ? await sendProblem("report", details.trim(), version) : await sendFeedback(title.trim(), details.trim(), version);
      if (!live()) return;
      // What was typed while the text was on its way stays.
      setDetails((current) => (current === sentDetails ? "" : current));
      if (sentTitle !== null) setTitle((current) => (current === sentTitle ? "" : current));
      setResult(feedbackResult(answer));
    });
  }

  return (
    <PageFrame title="Feedback" description="Tell us what went wrong or what you would like.">
      <div className="flex max-w-[44rem] flex-col gap-3">
        <TitledSectionCard
          title={report ? "Report a problem" : "Suggest a feature"}
          subtitle="One sentence is enough. It goes to Quillmar's developers with this computer's Quillmar version and system — paths, addresses and names are taken out first."
        >
          <div className="flex flex-col gap-3">
            <div className="flex gap-1" role="group" aria-label="Kind">
              <KindButton label="Something is wrong" chosen={report} onClick={() => setKind("report")} />
              <KindButton label="Something is missing" chosen={!report} onClick={() => setKind("feature")} />
            </div>
            {!report && (
              <div className="flex flex-col gap-1">
                <label htmlFor={titleId} className="text-[12px] text-text-muted">
                  What you would like
                </label>
                <Input
                  id={titleId}
                  className="h-8 text-[13px] md:text-[13px]"
                  placeholder="What would you like Quillmar to do?"
                  maxLength={feedbackLimits.title}
                  value={title}
                  onChange={(event) => setTitle(event.target.value)}
                />
              </div>
            )}
            <div className="flex flex-col gap-1">
              <label htmlFor={detailsId} className="text-[12px] text-text-muted">
                {report ? "What went wrong" : "More about it"}
              </label>
              <textarea
                id={detailsId}
                className="min-h-20 resize-y rounded-md border border-input bg-transparent px-3 py-2 text-[13px] outline-none placeholder:text-muted-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50"
                placeholder={report ? "What were you doing, and what happened instead?" : "What were you trying to do? (optional)"}
                maxLength={limit}
                aria-invalid={tooLong || undefined}
                rows={5}
                value={details}
                onChange={(event) => setDetails(event.target.value)}
              />
            </div>
            {tooLong && (
              <p className="text-[12px] text-red">
                a report holds at most {groupedCount(limit)} characters; this text has {groupedCount(details.length)}
              </p>
            )}
            <div className="flex items-center gap-3">
              <Button size="sm" disabled={!ready} onClick={send}>
                {sending ? "Sending…" : "Send"}
              </Button>
              {result !== null && (
                <span role="status" className="text-[12px] text-text-muted">
                  {result}
                </span>
              )}
            </div>
          </div>
        </TitledSectionCard>
        <ErrorLine text={error} />
      </div>
    </PageFrame>
  );
}
