import { useEffect, useRef, useState } from "react";
import { CheckIcon, CopyIcon, XIcon } from "lucide-react";
import { copyText } from "@/look/clipboard";
import { cn } from "@/look/cn";
import { Button } from "./button";

export const copiedMarkMs = 1_500;

export interface CopyButtonProps {
  value: string;
  copied: boolean;
  onCopied: () => void;
  onReset: () => void;
  /** The last copy did not reach the clipboard. */
  failed?: boolean;
  onFailed?: () => void;
}

/** Copies the value; a check mark thanks the user for a moment before the copy icon returns. A
 *  copy the clipboard refused shows a red cross until the next try. */
export function CopyButton({ value, copied, onCopied, onReset, failed = false, onFailed }: CopyButtonProps) {
  // The mark stays its full time even when the caller hands a new callback on every render.
  const reset = useRef(onReset);
  useEffect(() => {
    reset.current = onReset;
  }, [onReset]);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => reset.current(), copiedMarkMs);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <Button
      type="button"
      variant="ghost"
      size="icon-xs"
      title="Copy"
      aria-label="Copy"
      className="shrink-0"
      onClick={() => {
        void copyText(value).then((copiedIt) => (copiedIt ? onCopied() : onFailed?.()));
      }}
    >
      {copied ? <CheckIcon className="text-online" /> : failed ? <XIcon className="text-red" /> : <CopyIcon />}
    </Button>
  );
}

/** A value to copy: shown whole in monospace, selectable at once, with its copy button beside it. */
export function CopyField({ value, multiline = false, className }: { value: string; multiline?: boolean; className?: string }) {
  const [outcome, setOutcome] = useState<"copied" | "failed" | null>(null);
  return (
    <div
      data-slot="copy-field"
      className={cn("flex min-w-0 items-start gap-1 rounded-md border bg-muted/40 py-1 pr-1 pl-2.5 text-text-muted", className)}
    >
      <code
        className={cn(
          "min-w-0 flex-1 py-0.5 font-mono text-[12px] leading-5 select-all",
          multiline ? "break-all whitespace-pre-wrap" : "truncate whitespace-nowrap",
        )}
        title={multiline ? undefined : value}
      >
        {value}
      </code>
      {outcome === "failed" && (
        <span role="status" className="shrink-0 self-center text-[11px] text-red">
          could not copy
        </span>
      )}
      <CopyButton
        value={value}
        copied={outcome === "copied"}
        failed={outcome === "failed"}
        onCopied={() => setOutcome("copied")}
        onFailed={() => setOutcome("failed")}
        onReset={() => setOutcome(null)}
      />
    </div>
  );
}
