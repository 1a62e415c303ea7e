import type { ReactNode } from "react";
import { CheckIcon } from "lucide-react";
import type { Availability } from "@/agent/errors";

export function StepCard({
  number,
  ready,
  title,
  description,
  content,
}: {
  number: number;
  ready: boolean;
  title: string;
  description: ReactNode;
  content?: ReactNode;
}) {
  return (
    <section aria-label={title} className="flex flex-col gap-3 rounded-xl border bg-surface p-5" data-ready={ready}>
      <div className="flex items-start gap-4">
        <span
          role="img"
          aria-label={ready ? "ready" : "not set up yet"}
          className="flex size-6 shrink-0 items-center justify-center rounded-full border text-[12px] font-medium"
          style={
            ready
              ? { borderColor: "var(--online)", color: "var(--online)", background: "color-mix(in srgb, var(--online) 15%, transparent)" }
              : { borderColor: "var(--border)", color: "var(--text-muted)" }
          }
        >
          {ready ? <CheckIcon className="size-3.5" strokeWidth={2.5} /> : number}
        </span>
        <div className="flex min-w-0 flex-col gap-1">
          <h2 className="text-[15px] leading-6 font-medium">{title}</h2>
          <div className="text-[13px] text-text-muted">{description}</div>
        </div>
      </div>
      {content !== undefined && content !== null && <div className="flex min-w-0 flex-col gap-3 pl-10">{content}</div>}
    </section>
  );
}

export function AvailabilityNote({ availability, what }: { availability: Availability; what: string }) {
  let text: string;
  if (availability === "loading") text = `Looking for ${what}…`;
  else if (availability === "ready") text = `No ${what} Quillmar knows how to set up here.`;
  else text = `This Quillmar cannot list ${what} — update it, or see Settings.`;
  return <p className="text-[12px] text-text-faint">{text}</p>;
}
