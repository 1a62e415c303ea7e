import { useEffect, useRef } from "react";
import { approvalOptions } from "@/agent/api/sessions";
import { useSessionPolicySaver } from "@/features/first-run";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/kit";
import { cn } from "@/look/cn";
import { useAppStore } from "@/store";
import { ErrorLine } from "../runtimes/notes";

/** How agent sessions started on this device ask before they act. */
export function ApprovalPolicyCard() {
  const availability = useAppStore((s) => s.sessionsAvailability);
  const loadSessions = useAppStore((s) => s.loadSessions);
  const policy = useAppStore((s) => s.sessions?.policy ?? null);
  const { save, failure } = useSessionPolicySaver();

  const asked = useRef(false);
  useEffect(() => {
    if (availability !== "loading" || asked.current) return;
    asked.current = true;
    void loadSessions();
  }, [availability, loadSessions]);

  if (!policy) return null;
  return (
    <Card className="gap-4">
      <CardHeader>
        <CardTitle className="text-[15px]">When agents ask you</CardTitle>
        <CardDescription className="text-[13px]">
          For every agent session started on this device. You can choose differently when you start a session.
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-2" role="radiogroup" aria-label="When agents ask you">
        {approvalOptions.map((option) => {
          const chosen = policy.approvals === option.mode;
          return (
            <button
              key={option.mode}
              type="button"
              role="radio"
              aria-checked={chosen}
              className={cn(
                "flex items-start gap-3 rounded-lg border px-3 py-2.5 text-left transition-colors",
                chosen ? "bg-surface-raised outline outline-1 outline-text-faint" : "hover:bg-surface",
              )}
              onClick={() => {
                if (!chosen) void save({ ...policy, approvals: option.mode });
              }}
            >
              <span
                className="mt-0.5 inline-block size-3 shrink-0 rounded-full border"
                style={
                  chosen
                    ? { background: "var(--violet)", borderColor: "var(--violet)", boxShadow: "0 0 0 2px var(--background) inset" }
                    : { borderColor: "var(--text-faint)" }
                }
              />
              <span className="flex min-w-0 flex-col gap-0.5">
                <span className="text-[13px] font-medium">{option.title}</span>
                <span className="text-[12px] text-text-muted">{option.description}</span>
              </span>
            </button>
          );
        })}
        <ErrorLine text={failure} />
      </CardContent>
    </Card>
  );
}
