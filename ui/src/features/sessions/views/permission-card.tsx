// A coding agent's request to act, answerable from the page; it stays in place
// once answered and shows who answered and how.
import { memo, useEffect, useMemo } from "react";
import { Ban, Check, CheckCheck, ShieldQuestionMark, X, type LucideIcon } from "lucide-react";
import { Button } from "@/kit";
import { useAction } from "@/kit/actions";
import { cn } from "@/look/cn";
import { MarkdownView } from "@/features/markdown";
import { blobText, type ContentBlock, type PermissionItem } from "@/transcript";
import { CommandLine, Disclosure, JsonBlock } from "./bits";
import { useSessionContext } from "./context";
import { patchFiles } from "./diff";
import { DiffView, PatchFilesView } from "./diff-view";
import { MessageBlocks } from "./message-blocks";
import { relativeToWorkspace } from "./paths";
import { answerRefused, fromSuffix, refusalText } from "./questions";
import { useViewState, ViewStateScope } from "./view-state";

export const permissionOptionIcons: Record<string, LucideIcon> = {
  allow_once: Check,
  allow_always: CheckCheck,
  reject_once: X,
  reject_always: Ban,
};

function optionVariant(kind: string) {
  if (kind === "allow_once") return "default";
  if (kind.startsWith("allow")) return "secondary";
  return "outline";
}

export function permissionResolvedText(item: PermissionItem): string {
  const resolved = item.resolved;
  if (!resolved) return "";
  if (resolved.cancelled) return "Not answered — " + (resolved.by || "cancelled");
  const option = item.options.find((o) => o.optionId === resolved.option);
  return (option ? option.name : resolved.option) + fromSuffix(resolved.by);
}

export const PermissionCard = memo(function PermissionCard({
  item,
  onAnswer,
  hasTool,
}: {
  item: PermissionItem;
  onAnswer: (request: string, optionId: string) => Promise<boolean>;
  hasTool: boolean;
}) {
  const { workspace, showTool } = useSessionContext();
  // One answer: the options stay, disabled, from the click until the service reports the request
  // resolved, or until the answer failed (the session's failure line says why).
  const action = useAction(refusalText);
  const [answered, setAnswered] = useViewState("answered", false);
  const resolved = item.resolved !== null;
  const { release } = action;
  useEffect(() => {
    if (resolved) release();
  }, [resolved, release]);
  const answer = (optionId: string) =>
    void action.run(
      async () => {
        setAnswered(true);
        if (!(await onAnswer(item.request, optionId))) {
          setAnswered(false);
          throw answerRefused;
        }
      },
      { hold: true },
    );
  const files = useMemo(() => (item.patch !== "" ? patchFiles(item.patch) : []), [item.patch]);
  const texts: string[] = [];
  const blocks: ContentBlock[] = [];
  for (const entry of item.content) {
    if (entry.type !== "content") continue;
    if (entry.block.type === "text") texts.push(blobText(entry.block.text));
    else blocks.push(entry.block);
  }
  const hasDetails = item.command !== "" || item.diffs.length > 0 || files.length > 0 || item.plan !== "" || texts.some((t) => t.trim() !== "");
  const pending = item.resolved === null;

  return (
    <div
      id={`permission-${item.request}`}
      className={cn("flex flex-col gap-2.5 rounded-lg border p-3 text-[13px]", pending && "border-amber/60 bg-amber/10")}
    >
      <div className="flex min-w-0 items-start gap-2">
        <ShieldQuestionMark aria-hidden className={cn("mt-0.5 size-4 shrink-0", pending ? "text-amber" : "text-text-muted")} />
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="font-medium [overflow-wrap:anywhere]">{relativeToWorkspace(item.title, workspace)}</span>
          {item.detail !== "" && item.detail !== item.command && (
            <span title={item.detail} className="truncate font-mono text-[11px] text-text-faint">
              {relativeToWorkspace(item.detail, workspace)}
            </span>
          )}
        </div>
        {hasTool && item.toolCallId !== "" && (
          <Button variant="ghost" size="xs" onClick={() => showTool(item.toolCallId)}>
            Show the tool call
          </Button>
        )}
      </div>
      {item.command !== "" && <CommandLine command={item.command} />}
      {item.diffs.map((diff, i) => (
        <ViewStateScope key={i} name={`diff${i}`}>
          <DiffView change={diff} />
        </ViewStateScope>
      ))}
      {files.length > 0 && <PatchFilesView files={files} />}
      {item.plan !== "" && (
        <div className="max-h-[448px] overflow-auto rounded-md border bg-background px-3 py-2">
          <MarkdownView markdown={item.plan} />
        </div>
      )}
      {item.diffs.length === 0 &&
        texts
          .filter((text) => text.trim() !== "")
          .map((text, i) => (
            <pre key={i} className="max-h-64 overflow-auto rounded-md border bg-background px-2.5 py-2 font-mono text-[12px] whitespace-pre-wrap [overflow-wrap:anywhere]">
              {text}
            </pre>
          ))}
      <MessageBlocks blocks={blocks} />
      {item.rawInput !== null && (
        <Disclosure label={hasDetails ? "Everything it sent" : "What it asks to do"} open={!hasDetails}>
          <JsonBlock value={item.rawInput} />
        </Disclosure>
      )}
      {pending ? (
        item.options.length > 0 ? (
          <div className="flex flex-wrap gap-2">
            {item.options.map((option) => {
              const Icon = permissionOptionIcons[option.kind] ?? Check;
              return (
                <Button
                  key={option.optionId}
                  size="sm"
                  variant={optionVariant(option.kind)}
                  disabled={action.busy || answered}
                  onClick={() => answer(option.optionId)}
                >
                  <Icon aria-hidden /> {option.name}
                </Button>
              );
            })}
          </div>
        ) : (
          <span className="text-[12px] text-text-muted">The agent offered no choices.</span>
        )
      ) : (
        <span className="text-[12px] text-text-muted">{permissionResolvedText(item)}</span>
      )}
    </div>
  );
});

