import { useEffect, useMemo, useState } from "react";
import { BotIcon, DownloadIcon, KeyRoundIcon, MessagesSquareIcon, PencilIcon, WrenchIcon } from "lucide-react";
import {
  installIntegration,
  removeEditorConfig,
  subscribeAgents,
  type InstallPlan,
  type Integration,
} from "@/agent/api/catalog";
import { errorMessage } from "@/agent/errors";
import { InstallPlanDialog } from "@/features/install-plan";
import { usePoll } from "@/kit/actions";
import { Badge, Button, Card, CardAction, CardContent, CardDescription, CardHeader, CardTitle, CopyField, PageFrame } from "@/kit";
import { useAppStore } from "@/store";
import { ErrorLine } from "../runtimes/notes";
import { ApprovalPolicyCard } from "./approval-policy-card";
import { EditorSetupDialog } from "./editor-setup-dialog";
import { editedSince, integrationDescription, servingCounts } from "./integration-texts";
import { UseWithAgentDialog } from "./use-with-agent-dialog";

export const integrationsPollMs = 1_500;

type Part = "agent" | "adapter";

interface InstallTarget {
  identifier: string;
  part: Part;
  plan: InstallPlan;
}

interface RemovalFailure {
  identifier: string;
  message: string;
  edited: boolean;
}

const adapterIntro =
  "Quillmar will install its adapter, pinned to the version it was tested with, as you, with no administrator rights:";

/** Keeps the integrations current: the agents feed while it delivers, else a poll while an install runs. */
function useLiveIntegrations() {
  const modelsAvailability = useAppStore((s) => s.modelsAvailability);
  const loadIntegrations = useAppStore((s) => s.loadIntegrations);
  const loadModels = useAppStore((s) => s.loadModels);
  const applyIntegrations = useAppStore((s) => s.applyIntegrations);
  const installing = useAppStore((s) =>
    s.integrations.some((i) => i.installJob?.phase === "running" || i.adapterJob?.phase === "running"),
  );
  const [live, setLive] = useState(false);

  useEffect(() => {
    void loadIntegrations();
    if (modelsAvailability !== "ready") void loadModels();
  }, [modelsAvailability, loadIntegrations, loadModels]);

  useEffect(() => {
    const subscription = subscribeAgents(
      (list) => {
        setLive(true);
        applyIntegrations(list);
      },
      () => setLive(false),
    );
    return () => subscription.stop();
  }, [applyIntegrations]);

  usePoll(() => loadIntegrations(), integrationsPollMs, { enabled: installing && !live, immediately: false });
}

export function AgentsPage() {
  useLiveIntegrations();
  const integrations = useAppStore((s) => s.integrations);
  const availability = useAppStore((s) => s.integrationsAvailability);
  const directory = useAppStore((s) => s.modelDirectory);
  const openSettings = useAppStore((s) => s.openSettings);
  const loadIntegrations = useAppStore((s) => s.loadIntegrations);
  const [launchFor, setLaunchFor] = useState<string | null>(null);
  const [editorFor, setEditorFor] = useState<string | null>(null);
  const [installTarget, setInstallTarget] = useState<InstallTarget | null>(null);
  const [removalFailure, setRemovalFailure] = useState<RemovalFailure | null>(null);

  const counts = useMemo(() => servingCounts(directory?.models ?? []), [directory]);
  const listed = (identifier: string | null) => integrations.find((i) => i.identifier === identifier);
  const installing = installTarget ? listed(installTarget.identifier) : undefined;
  const editing = listed(editorFor);

  async function remove(integration: Integration) {
    const force = removalFailure?.identifier === integration.identifier && removalFailure.edited;
    setRemovalFailure(null);
    try {
      await removeEditorConfig(integration.identifier, force);
      await loadIntegrations();
    } catch (failure) {
      setRemovalFailure({
        identifier: integration.identifier,
        message: errorMessage(failure, "could not remove the configuration"),
        edited: editedSince(failure),
      });
    }
  }

  return (
    <PageFrame title="Agents" description="Point any coding agent at any model on your devices.">
      <div className="flex flex-col gap-4">
        <ApprovalPolicyCard />
        {availability === "missing" && (
          <p className="text-[13px] text-text-muted">This device’s Quillmar is older than agent launch — update it.</p>
        )}
        <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
          {integrations.map((integration) => (
            <IntegrationCard
              key={integration.identifier}
              integration={integration}
              count={counts.get(integration.identifier) ?? 0}
              removalFailure={removalFailure?.identifier === integration.identifier ? removalFailure : null}
              onInstall={(part, plan) => setInstallTarget({ identifier: integration.identifier, part, plan })}
              onUse={() => setLaunchFor(integration.identifier)}
              onEditor={() => setEditorFor(integration.identifier)}
              onRemove={() => void remove(integration)}
            />
          ))}
          <Card className="gap-4">
            <CardHeader>
              <CardTitle className="flex items-center gap-2 text-[15px]">
                <WrenchIcon className="size-4 text-text-muted" />
                Any other tool
              </CardTitle>
              <CardDescription className="text-[13px]">
                Continue, Cline, GitHub Copilot, Open WebUI — anything that takes an OpenAI or Anthropic base URL.
              </CardDescription>
            </CardHeader>
            <CardContent className="flex flex-col gap-3">
              {directory && (
                <div className="flex flex-col gap-2">
                  <CopyField value={directory.gateway.openAiBaseUrl} />
                  <CopyField value={directory.gateway.anthropicBaseUrl} />
                </div>
              )}
              <p className="text-[12px] text-text-muted">Use a model’s name from Models as the model, and a key from Settings › API keys.</p>
              <div>
                <Button variant="outline" size="sm" onClick={() => openSettings("keys")}>
                  <KeyRoundIcon />
                  Create a key
                </Button>
              </div>
            </CardContent>
          </Card>
        </div>
      </div>
      {launchFor !== null && <UseWithAgentDialog initialAgent={launchFor} initialModel="" onClose={() => setLaunchFor(null)} />}
      {editing && <EditorSetupDialog integration={editing} onClose={() => setEditorFor(null)} />}
      {installTarget && installing && (
        <InstallPlanDialog
          title={installTarget.part === "adapter" ? `Let ${installing.displayName} run as a conversation` : `Install ${installing.displayName}`}
          intro={installTarget.part === "adapter" ? adapterIntro : undefined}
          plan={installTarget.plan}
          job={installTarget.part === "adapter" ? installing.adapterJob : installing.installJob}
          onRun={async () => {
            await installIntegration(installTarget.identifier, installTarget.part);
            await loadIntegrations();
          }}
          onClose={() => setInstallTarget(null)}
        />
      )}
    </PageFrame>
  );
}

function IntegrationCard({
  integration,
  count,
  removalFailure,
  onInstall,
  onUse,
  onEditor,
  onRemove,
}: {
  integration: Integration;
  count: number;
  removalFailure: RemovalFailure | null;
  onInstall: (part: Part, plan: InstallPlan) => void;
  onUse: () => void;
  onEditor: () => void;
  onRemove: () => void;
}) {
  const plan = integration.install;
  const adapter = integration.adapterPlan;
  const editor = integration.editor;
  const canInstall = !integration.installed && plan !== null && plan.available;
  const canAdapt = integration.installed && !integration.agentSessions && adapter !== null;
  const installRunning = integration.installJob?.phase === "running";
  const adapterRunning = integration.adapterJob?.phase === "running";

  let firstLine;
  if (integration.installed) {
    firstLine = <MonoLine text={integration.executable} />;
  } else if (canInstall) {
    firstLine = <MonoLine text={plan.command} />;
  } else {
    const where = plan?.vendorUrl || integration.homepage;
    firstLine = (
      <p className="text-[12px] text-text-muted">
        {plan?.refusal || "Install it from"} <code className="font-mono break-all text-text select-all">{where}</code>
      </p>
    );
  }

  return (
    <Card className="gap-4" data-testid={`integration-${integration.identifier}`}>
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-[15px]">
          <BotIcon className="size-4 text-text-muted" />
          {integration.displayName}
        </CardTitle>
        <CardDescription className="text-[13px]">{integrationDescription(integration, count)}</CardDescription>
        <CardAction>
          {integration.installed ? <Badge variant="secondary">Installed</Badge> : <Badge variant="outline">Not on this device</Badge>}
        </CardAction>
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        {firstLine}
        {integration.installed && !integration.agentSessions && adapter !== null && (
          <p className="text-[12px] text-text-muted">Runs in a terminal. Its adapter lets it run as a conversation too — on your phone as well.</p>
        )}
        {integration.note !== "" && <p className="text-[12px] text-text-muted">{integration.note}</p>}
        {editor?.applied && (
          <p className="text-[12px] text-text-muted">
            {`In ${editor.editor}: `}
            <span className="font-mono text-text">{editor.model}</span>
          </p>
        )}
        <div className="mt-1 flex flex-wrap gap-2">
          {canInstall && (
            <Button size="sm" onClick={() => onInstall("agent", plan)}>
              <DownloadIcon />
              {installRunning ? "Installing…" : "Install"}
            </Button>
          )}
          <Button size="sm" variant={integration.installed ? "default" : "outline"} disabled={count === 0} onClick={onUse}>
            Use with a model…
          </Button>
          {canAdapt && (
            <Button size="sm" variant="outline" onClick={() => onInstall("adapter", adapter)}>
              <MessagesSquareIcon />
              {adapterRunning ? "Installing…" : "Enable conversations"}
            </Button>
          )}
          {editor && (
            <Button size="sm" variant="outline" onClick={onEditor}>
              <PencilIcon />
              {editor.applied ? "Change model" : `Set up in ${editor.editor}…`}
            </Button>
          )}
          {editor?.applied && (
            <Button size="sm" variant="ghost" onClick={onRemove}>
              {removalFailure?.edited ? "Remove anyway" : `Remove from ${editor.editor}`}
            </Button>
          )}
        </div>
        <ErrorLine text={removalFailure?.message ?? null} />
      </CardContent>
    </Card>
  );
}

function MonoLine({ text }: { text: string }) {
  return (
    <p className="truncate font-mono text-[12px] text-text-muted" title={text}>
      {text}
    </p>
  );
}
