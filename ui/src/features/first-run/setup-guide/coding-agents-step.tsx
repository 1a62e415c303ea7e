import { useEffect, useRef, useState } from "react";
import { installIntegration, type InstallJob, type InstallPlan, type Integration } from "@/agent/api/catalog";
import { Button } from "@/kit/button";
import { ToggleSwitch } from "@/kit/toggle-switch";
import { InstallPlanDialog } from "@/features/install-plan";
import { useAppStore } from "@/store";
import { ErrorLine } from "../fields";
import { AvailabilityNote, StepCard } from "./step-card";
import { useSessionPolicySaver, withAgent } from "./policy";

type Part = "agent" | "adapter";

interface DialogTarget {
  identifier: string;
  part: Part;
  plan: InstallPlan;
}

/** An install whose agent is allowed once it is installed; `before` is the job the agent showed when it was asked. */
interface PendingInstall {
  identifier: string;
  before: InstallJob | null;
}

function stateLine(integration: Integration): string {
  if (!integration.installed) return "not installed";
  return integration.agentSessions ? "installed · runs as a conversation" : "installed · runs in a terminal";
}

export function CodingAgentsStep({ number, onMore }: { number: number; onMore: () => void }) {
  const integrations = useAppStore((s) => s.integrations);
  const availability = useAppStore((s) => s.integrationsAvailability);
  const { policy, change, failure } = useSessionPolicySaver();
  const [target, setTarget] = useState<DialogTarget | null>(null);
  // Only the effect below reads it, so it lives outside the render state.
  const pending = useRef<PendingInstall | null>(null);

  const listed = integrations.filter((integration) => !integration.oneTurn);
  const allowed = (identifier: string) => policy?.agents.includes(identifier) ?? false;
  const ready = listed.some((integration) => integration.installed && allowed(integration.identifier));

  useEffect(() => {
    const waiting = pending.current;
    if (waiting === null || policy === null) return;
    const integration = integrations.find((i) => i.identifier === waiting.identifier);
    if (!integration) return;
    // A failure left over from an earlier attempt is not this install's outcome.
    if (integration.installJob?.phase === "failed" && integration.installJob !== waiting.before) {
      pending.current = null;
    } else if (integration.installed) {
      pending.current = null;
      if (!policy.agents.includes(waiting.identifier)) void change((current) => withAgent(current, waiting.identifier, true));
    }
  }, [integrations, policy, change]);

  const shown = target ? listed.find((i) => i.identifier === target.identifier) : undefined;

  async function run(dialog: DialogTarget, integration: Integration) {
    if (dialog.part === "agent") pending.current = { identifier: dialog.identifier, before: integration.installJob };
    try {
      await installIntegration(dialog.identifier, dialog.part);
    } catch (error) {
      if (dialog.part === "agent") pending.current = null;
      throw error;
    }
    await useAppStore.getState().loadIntegrations();
  }

  const content = (
    <>
      {listed.length === 0 ? (
        <AvailabilityNote availability={availability} what="coding agents" />
      ) : (
        <ul className="divide-y rounded-lg border">
          {listed.map((integration) => (
            <li key={integration.identifier} className="flex items-center gap-3 px-3 py-2.5">
              <div className="flex min-w-0 flex-1 flex-col">
                <span className="truncate text-[13px]">{integration.displayName}</span>
                <span className="text-[11px] text-text-faint">{stateLine(integration)}</span>
              </div>
              {!integration.installed && integration.install && (
                <Button
                  variant="outline"
                  size="sm"
                  onClick={() => setTarget({ identifier: integration.identifier, part: "agent", plan: integration.install! })}
                >
                  Install
                </Button>
              )}
              {integration.installed && !integration.agentSessions && integration.adapterPlan && (
                <Button
                  variant="outline"
                  size="sm"
                  onClick={() => setTarget({ identifier: integration.identifier, part: "adapter", plan: integration.adapterPlan! })}
                >
                  Enable conversations
                </Button>
              )}
              {integration.installed && policy !== null && (
                <label className="flex items-center gap-2 text-[12px] text-text-muted">
                  Allowed
                  <ToggleSwitch
                    on={allowed(integration.identifier)}
                    label="Allowed"
                    onChange={(on) => void change((current) => withAgent(current, integration.identifier, on))}
                  />
                </label>
              )}
            </li>
          ))}
        </ul>
      )}
      <div>
        <button type="button" className="text-[12px] text-text-muted hover:text-text" onClick={onMore}>
          More about agents — keys, editors, tool servers
        </button>
      </div>
      <ErrorLine text={failure} />
      {target && shown && (
        <InstallPlanDialog
          title={target.part === "adapter" ? `Let ${shown.displayName} run as a conversation` : `Install ${shown.displayName}`}
          intro={
            target.part === "adapter"
              ? "Quillmar will install its adapter, pinned to the version it was tested with, as you, with no administrator rights:"
              : undefined
          }
          plan={target.plan}
          job={target.part === "adapter" ? shown.adapterJob : shown.installJob}
          onRun={() => run(target, shown)}
          onClose={() => setTarget(null)}
        />
      )}
    </>
  );

  return (
    <StepCard
      number={number}
      ready={ready}
      title="Start a coding agent from anywhere"
      description="Claude Code, Codex, OpenCode and the others run here, in your folders, while you drive them from your phone or another computer — as a conversation, or in a terminal."
      content={content}
    />
  );
}
