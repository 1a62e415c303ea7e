import { useEffect, useId, useMemo, useState } from "react";
import { fetchLaunchPlan, type DirectoryModel, type LaunchPlan } from "@/agent/api/catalog";
import { AgentHttpError, errorMessage } from "@/agent/errors";
import {
  Alert,
  AlertDescription,
  Button,
  CopyField,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from "@/kit";
import { useAction } from "@/kit/actions";
import { useAppStore } from "@/store";
import { ModelSelect } from "./model-select";

/** The names of the models the agent's refusal says would have worked. */
function qualifyingModels(error: unknown): string[] {
  if (!(error instanceof AgentHttpError)) return [];
  const list = error.detail.qualifyingModels;
  return Array.isArray(list) ? list.filter((name): name is string => typeof name === "string") : [];
}

/** The names of the models the dialog offers: serving chat models, those the agent can use once one is chosen. */
export function offeredModels(models: readonly DirectoryModel[], agent: string): string[] {
  const names = new Set<string>();
  for (const m of models) {
    if (m.state === "serving" && m.modality === "chat" && (agent === "" || m.worksWith.includes(agent))) names.add(m.name);
  }
  return [...names];
}

/**
 * Gets the commands that start an agent on a model of the fleet. The plan's key exists only in
 * this dialog's state: it is shown once and gone when the dialog closes.
 */
export function UseWithAgentDialog({
  initialAgent,
  initialModel,
  onClose,
}: {
  initialAgent: string;
  initialModel: string;
  onClose: () => void;
}) {
  const integrations = useAppStore((s) => s.integrations);
  const availability = useAppStore((s) => s.integrationsAvailability);
  const loadIntegrations = useAppStore((s) => s.loadIntegrations);
  const directoryModels = useAppStore((s) => s.modelDirectory?.models);
  const [agent, setAgent] = useState(initialAgent);
  const [model, setModel] = useState(initialModel);
  const fetching = useAction((failure) => errorMessage(failure, "could not make the commands"));
  const busy = fetching.busy;
  const error = fetching.error;
  const [qualifying, setQualifying] = useState<string[]>([]);
  const [plan, setPlan] = useState<LaunchPlan | null>(null);
  const ids = useId();

  useEffect(() => {
    if (availability !== "ready") void loadIntegrations();
  }, [availability, loadIntegrations]);

  const chosen = integrations.find((integration) => integration.identifier === agent);
  const offered = useMemo(() => offeredModels(directoryModels ?? [], agent), [directoryModels, agent]);
  // A model the dialog cannot offer (not serving, not for chat, not for this agent) is no choice.
  const usable = model !== "" && offered.includes(model) ? model : "";

  // The plan is for the agent and model chosen when it was asked for: neither changes meanwhile.
  const getCommands = () =>
    void fetching.run(async (live) => {
      setQualifying([]);
      try {
        const next = await fetchLaunchPlan(agent, usable);
        if (live()) setPlan(next);
      } catch (failure) {
        if (live()) setQualifying(qualifyingModels(failure));
        throw failure;
      }
    });

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="sm:max-w-[36rem]">
        <DialogHeader>
          <DialogTitle>Use a model with an agent</DialogTitle>
          <DialogDescription>
            The agent talks to the model through this device’s gateway, wherever on your fleet the model runs.
          </DialogDescription>
        </DialogHeader>
        {plan === null ? (
          <div className="flex min-w-0 flex-col gap-4">
            <div className="flex flex-col gap-1.5">
              <Label id={`${ids}-agent`}>Agent</Label>
              <Select
                value={agent === "" ? undefined : agent}
                disabled={busy}
                onValueChange={(value) => {
                  setAgent(value);
                  setModel("");
                }}
              >
                <SelectTrigger className="w-full" aria-labelledby={`${ids}-agent`}>
                  <SelectValue placeholder="Choose an agent" />
                </SelectTrigger>
                <SelectContent>
                  {integrations.map((integration) => (
                    <SelectItem key={integration.identifier} value={integration.identifier}>
                      {integration.displayName + (integration.installed ? "" : " — not installed here")}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <div className="flex flex-col gap-1.5">
              <Label id={`${ids}-model`}>Model</Label>
              <ModelSelect
                names={offered}
                value={usable}
                onValueChange={setModel}
                disabled={agent === "" || busy}
                placeholder={agent === "" ? "Choose an agent first" : "Choose a model"}
                labelledBy={`${ids}-model`}
              />
              {agent !== "" && offered.length === 0 && (
                <p className="text-[12px] text-text-muted">
                  {`No model serving on your fleet speaks what ${chosen?.displayName || "this agent"} needs yet.`}
                </p>
              )}
            </div>
            {chosen && !chosen.installed && (
              <p className="text-[12px] text-text-muted">
                {`${chosen.displayName} is not installed on this device — the commands still work wherever it is installed${
                  chosen.homepage !== "" ? ` (see ${chosen.homepage})` : ""
                }.`}
              </p>
            )}
            {error !== null && (
              <Alert variant="destructive">
                <AlertDescription>
                  <p>{error}</p>
                  {qualifying.length > 0 && <p className="font-mono text-[12px] break-all">{`Works: ${qualifying.join(", ")}`}</p>}
                </AlertDescription>
              </Alert>
            )}
          </div>
        ) : (
          <div className="flex min-w-0 flex-col gap-3">
            <p className="text-[13px]">Paste these into a terminal. The first line is the key — shown this once.</p>
            <CopyField value={plan.exportLine} multiline />
            <CopyField value={plan.shellCommand} multiline />
            <p className="text-[12px] text-text-muted">
              Or in one step: <code className="font-mono break-all text-text">{`quillmar launch ${agent} -model ${plan.model}`}</code>.
              The key is listed under Settings › API keys, where it can be revoked.
            </p>
          </div>
        )}
        <DialogFooter>
          <Button variant="ghost" onClick={onClose}>
            {plan === null ? "Cancel" : "Done"}
          </Button>
          {plan === null && (
            <Button disabled={busy || agent === "" || usable === ""} onClick={getCommands}>
              Get the commands
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
