// What needs the user or is worth knowing right now, above the composer.
import { memo, useState, type ReactNode } from "react";
import { ChevronDown, Clock, Files, ListChecks, ShieldQuestionMark, X } from "lucide-react";
import { Button } from "@/kit";
import { cn } from "@/look/cn";
import { plural } from "@/look/display";
import { errorText } from "@/look/error-text";
import { removeQueuedPrompt } from "@/agent/api/sessions";
import type { PlanItem, QueuedMessage, SessionTranscript } from "@/transcript";
import { FailureText, Spinner } from "./bits";
import { useSessionContext } from "./context";
import { MessageBlocks } from "./message-blocks";
import { revealInConversation } from "./reveal";
import { PlanEntryRow } from "./transcript-items";

export function QueuedMessageRow({ queued }: { queued: QueuedMessage }) {
  const { node, identifier, abilities } = useSessionContext();
  const [removing, setRemoving] = useState(false);
  const [failure, setFailure] = useState("");
  const remove = () => {
    setRemoving(true);
    setFailure("");
    // The row goes when the service reports the message dequeued; until then the button stays off.
    removeQueuedPrompt(node, identifier, queued.id).catch((error: unknown) => {
      setFailure(errorText(error));
      setRemoving(false);
    });
  };
  return (
    <div className="flex flex-col gap-1.5 px-3 py-2">
      <div className="flex min-w-0 items-center gap-2">
        <Clock aria-hidden className="size-3.5 shrink-0 text-text-muted" />
        <span className="min-w-0 truncate">{queued.text || "(attachments)"}</span>
        <span className="shrink-0 text-text-faint">queued — sent when this step ends</span>
        <span className="flex-1" />
        {abilities.canDequeue && (
          <Button
            variant="ghost"
            size="icon-xs"
            title="Remove — it is not sent"
            aria-label="Remove the queued message"
            disabled={removing}
            onClick={remove}
          >
            <X aria-hidden />
          </Button>
        )}
      </div>
      <FailureText text={failure} />
      <MessageBlocks blocks={queued.blocks} />
    </div>
  );
}

function PlanRow({ plan }: { plan: PlanItem }) {
  const [open, setOpen] = useState(false);
  const done = plan.entries.filter((entry) => entry.status === "completed").length;
  const current = plan.entries.find((entry) => entry.status === "in_progress");
  return (
    <div>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full min-w-0 items-center gap-2 px-3 py-2 text-left hover:bg-surface-raised/60"
      >
        <ListChecks aria-hidden className="size-3.5 shrink-0 text-text-muted" />
        <span className="shrink-0">Plan</span>
        <span className="shrink-0 text-text-muted tabular-nums">
          {done}/{plan.entries.length}
        </span>
        {current && <span className="min-w-0 truncate text-text-muted">· Current: {current.content}</span>}
        <span className="flex-1" />
        <ChevronDown aria-hidden className={cn("size-3.5 shrink-0 text-text-faint transition-transform", open && "rotate-180")} />
      </button>
      {open && (
        <div className="flex max-h-48 flex-col gap-1 overflow-auto px-3 pb-2">
          {plan.entries.map((entry, i) => (
            <PlanEntryRow key={i} entry={entry} />
          ))}
        </div>
      )}
    </div>
  );
}

function WaitingRow({ label, target, onShow }: { label: string; target: string; onShow: (id: string) => void }) {
  const { node, identifier } = useSessionContext();
  // A long conversation scrolls to a card it has not drawn; a short one leaves it to `onShow`.
  const show = () => {
    if (!revealInConversation(node, identifier, target)) onShow(target);
  };
  return (
    <div className="flex min-w-0 items-center gap-2 bg-amber/10 px-3 py-1.5">
      <ShieldQuestionMark aria-hidden className="size-3.5 shrink-0 text-amber" />
      <span className="shrink-0 font-medium">Waiting for you</span>
      <span className="min-w-0 flex-1 truncate text-text-muted">— {label}</span>
      <Button variant="outline" size="xs" onClick={show}>
        Show
      </Button>
    </div>
  );
}

export const SessionStatusStrip = memo(function SessionStatusStrip({
  transcript,
  changedFiles,
  onShowRequest,
  onShowFiles,
}: {
  transcript: SessionTranscript;
  changedFiles: number;
  onShowRequest: (elementId: string) => void;
  onShowFiles: () => void;
}) {
  const { session } = transcript;
  const rows: ReactNode[] = [];
  const permissions = new Set(session.pendingPermissions);
  const questions = new Set(session.pendingElicitations);
  let plan: PlanItem | null = null;
  for (const item of transcript.items) {
    if (item.kind === "permission" && permissions.has(item.request)) {
      rows.push(<WaitingRow key={`p${item.key}`} label={item.title} target={`permission-${item.request}`} onShow={onShowRequest} />);
    } else if (item.kind === "elicitation" && questions.has(item.request)) {
      const message = item.message || "a question";
      rows.push(<WaitingRow key={`e${item.key}`} label={message} target={`elicitation-${item.request}`} onShow={onShowRequest} />);
    } else if (item.kind === "plan" && plan === null) {
      plan = item;
    }
  }
  if (plan && !plan.entries.every((entry) => entry.status === "completed")) rows.push(<PlanRow key="plan" plan={plan} />);
  if (changedFiles > 0) {
    rows.push(
      <button
        key="files"
        type="button"
        onClick={onShowFiles}
        className="flex w-full items-center gap-2 px-3 py-2 text-left hover:bg-surface-raised/60"
      >
        <Files aria-hidden className="size-3.5 shrink-0 text-text-muted" />
        {changedFiles} {plural(changedFiles, "file changed", "files changed")}
      </button>,
    );
  }
  if (session.compacting) {
    rows.push(
      <div key="compacting" className="flex items-center gap-2 px-3 py-2 text-text-muted">
        <Spinner /> Compacting the conversation…
      </div>,
    );
  }
  for (const queued of session.queued) rows.push(<QueuedMessageRow key={`q${queued.id}`} queued={queued} />);
  if (rows.length === 0) return null;
  return (
    <div role="region" aria-label="Session status" className="divide-y divide-border overflow-hidden rounded-lg border bg-card text-[12px]">
      {rows}
    </div>
  );
});
