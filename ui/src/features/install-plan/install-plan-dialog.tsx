import { useState, type ReactNode } from "react";
import type { InstallJob, InstallPlan } from "@/agent/api/catalog";
import { errorMessage } from "@/agent/errors";
import { Alert, AlertDescription } from "@/kit/alert";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";

export const defaultInstallIntro = "Quillmar will run these commands as you, with no administrator rights:";

export interface InstallPlanDialogProps {
  title: string;
  plan: InstallPlan;
  job?: InstallJob | null;
  intro?: string;
  note?: ReactNode;
  onRun: () => Promise<void>;
  onClose: () => void;
}

export function jobStatusText(job: InstallJob): string {
  if (job.phase === "running") return `Installing — step ${job.step} of ${job.stepCount}…`;
  if (job.phase === "succeeded") return "Installed.";
  return job.failureReason !== "" ? job.failureReason : "The install failed.";
}

/**
 * Shows what an installation will run here and runs it only when the user asks.
 * It never polls: whoever opens it keeps `job` current from the agent's record.
 */
export function InstallPlanDialog({ title, plan, job = null, intro = defaultInstallIntro, note, onRun, onClose }: InstallPlanDialogProps) {
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const running = job?.phase === "running";
  const succeeded = job?.phase === "succeeded";

  async function run() {
    setError(null);
    setSending(true);
    try {
      await onRun();
    } catch (failure) {
      setError(errorMessage(failure, "the install could not start"));
    } finally {
      setSending(false);
    }
  }

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-[32rem] gap-3 sm:max-w-[32rem]" data-testid="install-plan-dialog">
        <DialogHeader>
          <DialogTitle className="pr-6 text-[15px] leading-snug">{title}</DialogTitle>
          <DialogDescription className="text-[13px]">
            {plan.available ? intro : "Quillmar cannot install this here by itself."}
          </DialogDescription>
        </DialogHeader>
        {plan.steps.length > 0 && (
          <pre
            aria-label="Commands"
            className="rounded-md border bg-surface px-3 py-2 font-mono text-[12px] leading-relaxed break-all whitespace-pre-wrap"
          >
            {plan.steps.map((step) => step.display).join("\n")}
          </pre>
        )}
        {note}
        {plan.refusal !== "" && (
          <Alert>
            <AlertDescription className="text-[13px] text-text">{plan.refusal}</AlertDescription>
          </Alert>
        )}
        {!plan.available && plan.vendorUrl !== "" && (
          <p className="text-[13px] text-text-muted">
            Get it from <code className="font-mono break-all text-text select-all">{plan.vendorUrl}</code>
          </p>
        )}
        {job && (
          <div className="flex flex-col gap-2">
            <p role="status" className="text-[13px]">
              {jobStatusText(job)}
            </p>
            {job.outputTail !== "" && (
              <pre
                aria-label="Output"
                className="max-h-[10rem] overflow-y-auto rounded-md border bg-surface px-3 py-2 font-mono text-[11px] break-all whitespace-pre-wrap text-text-muted"
              >
                {job.outputTail}
              </pre>
            )}
          </div>
        )}
        {error !== null && <p className="text-[12px] text-red">{error}</p>}
        <DialogFooter>
          <Button variant="ghost" onClick={onClose}>
            {succeeded ? "Done" : "Close"}
          </Button>
          {plan.available && !succeeded && (
            <Button onClick={() => void run()} disabled={running || sending}>
              {running || sending ? "Installing…" : "Run install"}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
