// Starting a coding agent or a terminal on any of the user's devices that accepts sessions.
import { useEffect, useState, type ReactNode } from "react";
import { ArrowLeft, ChevronDown, Folder, MessageSquare, RotateCcwClock, Send, SquareTerminal } from "lucide-react";
import {
  approvalOptions,
  createSession,
  fetchFolders,
  fetchRepositories,
  fetchResumableSessions,
  sendPrompt,
  type ApprovalMode,
  type NewSession,
  type RepositoryListing,
  type ResumableSession,
  type SessionDevice,
} from "@/agent/api/sessions";
import { repositoryNameOf } from "@/agent/api/session-groups";
import { useSessionPolicySaver } from "@/features/first-run";
import { AutoGrowField, Button, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Tabs, TabsList, TabsTrigger } from "@/kit";
import { cn } from "@/look/cn";
import { agentDisplayName, relativeTime } from "@/look/display";
import { errorText } from "@/look/error-text";
import { useAction } from "@/kit/actions";
import { useAppStore } from "@/store";
import { leaveDraft } from "../composer/drafts";
import { RemoteFolderPicker } from "../files/folder-picker";
import { Spinner } from "../views";
import { deriveForm, explanation, lastSegment, placeName, type FormChoices, type FormState, type SessionKind } from "./derive";

/** A value fetched for one place of the form; it counts only while the form is still at that place. */
interface Fetched<T> {
  at: string;
  value: T | null;
  error: string;
}

function useFetched<T>(at: string | null, load: () => Promise<T>): Fetched<T> | null {
  const [fetched, setFetched] = useState<Fetched<T> | null>(null);
  useEffect(() => {
    if (at === null) return;
    let current = true;
    load().then(
      (value) => current && setFetched({ at, value, error: "" }),
      (error: unknown) => current && setFetched({ at, value: null, error: errorText(error) }),
    );
    return () => {
      current = false;
    };
    // `load` reads only what `at` names.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [at]);
  return fetched !== null && fetched.at === at ? fetched : null;
}

function deviceItemLabel(host: SessionDevice, terminal: boolean): ReactNode {
  const name = host.thisDevice ? `${host.node === "local" ? "This device" : host.node} (this device)` : host.node;
  return (
    <>
      {name}
      {terminal && !host.agents.includes("shell") && <span className="text-text-faint"> · terminal off</span>}
    </>
  );
}

function ModelSelect({ form, model, onChange }: { form: FormState; model: string; onChange: (model: string) => void }) {
  const agentName = agentDisplayName(form.agent);
  const current = model === "default" || form.chosenModel !== null ? model : "default";
  return (
    <Select value={current} onValueChange={onChange}>
      <SelectTrigger size="sm" aria-label="Model" className="max-w-72 min-w-0 font-mono text-[12px]">
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value="default">{agentName}’s own default</SelectItem>
        {form.modelChoices.map((choice) => (
          <SelectItem
            key={`${choice.model.node}/${choice.name}`}
            value={choice.name}
            disabled={choice.unavailable !== ""}
            title={choice.unavailable || undefined}
            className="font-mono text-[12px]"
          >
            {choice.serving && <span className="text-online">●</span>}
            {choice.name}
            {choice.cloud && ` · cloud · ${choice.runtimeDisplayName}`}
            {choice.unavailable !== "" ? ` · ${choice.unavailable}` : choice.starts ? " · starts when you send" : ""}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

function ResumeList({
  form,
  agentName,
  onResume,
}: {
  form: FormState;
  agentName: string;
  onResume: (conversation: ResumableSession) => void;
}) {
  const place = `${form.targetNode}|${form.agent}|${form.folder}`;
  const resumable = useFetched(place, () => fetchResumableSessions(form.targetNode, form.agent, form.folder));
  const folderName = lastSegment(form.folder);
  return (
    <div className="flex max-h-72 w-full max-w-md flex-col overflow-y-auto rounded-lg border text-left text-[13px]">
      {resumable === null ? (
        <div className="flex items-center gap-2 p-3 text-text-muted">
          <Spinner /> Asking {agentName} for its conversations in {folderName}…
        </div>
      ) : resumable.error !== "" ? (
        <p className="p-3 text-red">{resumable.error}</p>
      ) : resumable.value!.length === 0 ? (
        <p className="p-3 text-text-muted">
          {agentName} has no earlier conversation in {folderName}.
        </p>
      ) : (
        <div className="divide-y">
          {resumable.value!.map((conversation) => (
            <button
              key={conversation.acpSessionId}
              type="button"
              title={conversation.cwd}
              onClick={() => onResume(conversation)}
              className="flex w-full items-start gap-3 px-3 py-2 text-left hover:bg-surface-raised"
            >
              <span className="flex min-w-0 flex-1 flex-col">
                <span className="truncate">{conversation.title || "Untitled conversation"}</span>
                {conversation.openIn !== "" && (
                  <span className="text-[11px] text-text-muted">Open in {conversation.openIn} — continues as a copy</span>
                )}
              </span>
              <span className="shrink-0 text-[11px] text-text-faint">{relativeTime(conversation.updatedAt, "")}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function NewSessionForm({
  hosts,
  initialKind,
  initialNode,
  onClose,
}: {
  hosts: SessionDevice[];
  initialKind: SessionKind;
  initialNode: string | null;
  onClose: () => void;
}) {
  const showSession = useAppStore((s) => s.showSession);
  const loadSessions = useAppStore((s) => s.loadSessions);
  const policy = useAppStore((s) => s.sessions?.policy ?? null);
  const models = useAppStore((s) => s.modelDirectory?.models);
  const { save, failure: policyFailure } = useSessionPolicySaver();

  const [kind, setKind] = useState<SessionKind>(initialKind);
  const [node, setNode] = useState<string | null>(initialNode);
  const [agent, setAgent] = useState<string | null>(null);
  const [chosenFolder, setChosenFolder] = useState<{ node: string; path: string } | null>(null);
  const [picking, setPicking] = useState(false);
  const [cloneMode, setCloneMode] = useState(false);
  const [model, setModel] = useState("default");
  const [address, setAddress] = useState("");
  const [approvals, setApprovals] = useState<ApprovalMode | "device">("device");
  const [message, setMessage] = useState("");
  const startAction = useAction();
  const starting = startAction.busy;
  const error = startAction.error ?? "";
  const [resumeOpen, setResumeOpen] = useState(false);

  // The target node decides everything fetched below, so it is worked out before the folder.
  const placeOf = (nextKind: SessionKind, nextNode: string | null) =>
    deriveForm(hosts, { kind: nextKind, node: nextNode, agent, folder: null, cloneMode, model, address, approvals, home: "", starting }, []);
  const target = placeOf(kind, node).targetNode;
  // Another device starts from its own default folder, and asks as it is set unless it allows the
  // approval mode chosen for the one before.
  const choose = (nextKind: SessionKind, nextNode: string | null) => {
    const next = placeOf(nextKind, nextNode);
    if (next.targetNode !== target) {
      setChosenFolder(null);
      if (approvals !== "device" && !(next.device?.approvalsAllowed.includes(approvals) ?? false)) setApprovals("device");
    }
    setKind(nextKind);
    setNode(nextNode);
  };
  const home = useFetched(target === "" ? null : target, () => fetchFolders(target));
  const choices: FormChoices = {
    kind,
    node,
    agent,
    folder: chosenFolder !== null && chosenFolder.node === target ? chosenFolder.path : null,
    cloneMode,
    model,
    address,
    approvals,
    home: home?.value?.path ?? "",
    starting,
  };
  const form = deriveForm(hosts, choices, models ?? []);
  const { device, terminal, conversational } = form;
  const agentName = agentDisplayName(form.agent);
  const place = placeName(form.targetNode);
  const repositories = useFetched<RepositoryListing>(
    form.cloning && device?.canUseGitHub ? form.targetNode : null,
    () => fetchRepositories(form.targetNode),
  );

  const start = (firstMessage: string | null, resume: ResumableSession | null) => {
    if (!device || !form.canStart) return;
    const startsModel = form.agent !== "shell" && (form.chosenModel?.starts ?? false);
    const body: NewSession = {
      node: form.targetNode,
      kind: firstMessage !== null || resume !== null ? "agent" : "terminal",
      agent: form.agent,
      workspace: form.folder,
      columns: 120,
      rows: 36,
    };
    if (form.cloning) body.cloneUrl = address.trim();
    if (body.kind === "agent" && form.approvals !== "device") body.approvals = form.approvals;
    if (form.agent !== "shell" && form.chosenModel !== null) body.model = form.chosenModel.name;
    if (resume !== null) body.resume = resume.acpSessionId;
    // Busy from the click until the screen changes: a second Send never starts a second session.
    void startAction.run(
      async (live) => {
        const created = await createSession(body, startsModel);
        // The session exists from here on. A first message that does not reach it waits in its
        // composer, with the failure, instead of a second session being started for it.
        if (firstMessage !== null) {
          try {
            await sendPrompt(created.node, created.identifier, firstMessage);
          } catch (failure) {
            leaveDraft(created.node, created.identifier, { text: firstMessage, error: errorText(failure) });
          }
        }
        await loadSessions();
        if (!live()) return;
        onClose();
        showSession(created);
      },
      { hold: true },
    );
  };

  const send = () => {
    const text = message.trim();
    if (text !== "") start(text, null);
  };

  const startingText = form.cloning
    ? "Cloning, then starting…"
    : resumeOpen
      ? `Taking the conversation up on ${place}…`
      : form.chosenModel?.starts && form.agent !== "shell"
        ? `Starting ${form.chosenModel.name} on ${place} — the first start loads it into memory…`
        : "Starting…";
  const repositoryName = repositoryNameOf(address);
  const CentreIcon = conversational ? MessageSquare : SquareTerminal;

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="new-session-form">
      <div className="no-select flex flex-wrap items-center gap-3 border-b px-5 py-3">
        <Button variant="ghost" size="icon-sm" aria-label="Back to sessions" title="Back to sessions" onClick={onClose}>
          <ArrowLeft aria-hidden />
        </Button>
        <Tabs value={kind} onValueChange={(value) => choose(value as SessionKind, node)}>
          <TabsList>
            <TabsTrigger value="agent" aria-controls={undefined}>
              Agent
            </TabsTrigger>
            <TabsTrigger value="terminal" aria-controls={undefined}>
              Terminal
            </TabsTrigger>
          </TabsList>
        </Tabs>
        {hosts.length > 0 && (
          <Select value={device?.node ?? ""} onValueChange={(value) => choose(kind, value)}>
            <SelectTrigger size="sm" aria-label="Device" className="max-w-56 min-w-0">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {hosts.map((host) => (
                <SelectItem key={host.node} value={host.node}>
                  {deviceItemLabel(host, terminal)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        )}
        {!terminal && device && (
          <Select value={form.agent} onValueChange={setAgent}>
            <SelectTrigger size="sm" aria-label="Agent" className="min-w-0">
              <SelectValue placeholder="No agent allowed there" />
            </SelectTrigger>
            <SelectContent>
              {form.agents.map((name) => (
                <SelectItem key={name} value={name}>
                  {agentDisplayName(name)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        )}
        {!terminal && form.agent !== "" && <ModelSelect form={form} model={model} onChange={setModel} />}
      </div>

      {!terminal && device && form.agent !== "" && (
        <div className="no-select flex flex-wrap items-center gap-3 border-b px-5 py-2.5 text-[13px]">
          <span className="text-text-muted">Location</span>
          <Button variant="outline" size="sm" title={form.folder || undefined} onClick={() => setPicking(true)} className="max-w-80 min-w-0">
            <Folder aria-hidden />
            <span className="truncate">{form.folder !== "" ? form.folder : "Choose a folder…"}</span>
          </Button>
          {conversational && (
            <Select value={form.approvals} onValueChange={(value) => setApprovals(value as ApprovalMode | "device")}>
              <SelectTrigger size="sm" aria-label="Approvals" className="max-w-60 min-w-0">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="device">Asks as set on {place}</SelectItem>
                {approvalOptions.map((option) => {
                  const allowed = device.approvalsAllowed.includes(option.mode);
                  return (
                    <SelectItem
                      key={option.mode}
                      value={option.mode}
                      disabled={!allowed}
                      title={allowed ? option.description : `${form.targetNode} does not let you choose this`}
                    >
                      {option.title}
                    </SelectItem>
                  );
                })}
              </SelectContent>
            </Select>
          )}
          {device.canClone && (
            <Tabs value={cloneMode ? "clone" : "folder"} onValueChange={(value) => setCloneMode(value === "clone")}>
              <TabsList>
                <TabsTrigger value="folder" aria-controls={undefined}>
                  Use this folder
                </TabsTrigger>
                <TabsTrigger value="clone" aria-controls={undefined}>
                  Clone a repository into it
                </TabsTrigger>
              </TabsList>
            </Tabs>
          )}
          {form.cloning && (
            <div className="flex w-full flex-wrap items-center gap-2">
              {(repositories?.value?.repositories.length ?? 0) > 0 && (
                <Select value="" onValueChange={setAddress}>
                  <SelectTrigger size="sm" aria-label="Repository" className="max-w-72 min-w-0">
                    <SelectValue placeholder="Your GitHub repositories" />
                  </SelectTrigger>
                  <SelectContent>
                    {repositories!.value!.repositories.map((repository) => (
                      <SelectItem key={repository.url} value={repository.url} title={repository.description || repository.url}>
                        {repository.nameWithOwner}
                        {repository.private && " · private"}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              )}
              <Input
                aria-label="Repository address"
                placeholder="or a repository address"
                value={address}
                onChange={(event) => setAddress(event.target.value)}
                autoCapitalize="off"
                autoCorrect="off"
                spellCheck={false}
                className="h-8 w-72 font-mono text-[12px]"
              />
              {repositories !== null && repositories.error !== "" && <span className="text-[12px] text-text-faint">{repositories.error}</span>}
              {repositoryName !== "" && (
                <span className="font-mono text-[11px] text-text-faint">
                  → {form.folder}/{repositoryName}
                </span>
              )}
            </div>
          )}
        </div>
      )}

      <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-3 overflow-y-auto px-6 py-6 text-center">
        <CentreIcon aria-hidden className="size-8 text-text-faint" />
        <p className="max-w-md text-[13px] text-text-muted">{explanation(form, address)}</p>
        {starting && (
          <p className="flex items-center gap-2 text-[13px] text-text-muted">
            <Spinner /> {startingText}
          </p>
        )}
        {error !== "" && <p className="max-w-md text-[12px] text-red">{error}</p>}
        {form.canResume && !starting && (
          <>
            <Button variant="ghost" size="sm" aria-expanded={resumeOpen} onClick={() => setResumeOpen(!resumeOpen)}>
              <RotateCcwClock aria-hidden /> Continue a conversation
              <ChevronDown aria-hidden className={cn("transition-transform", resumeOpen && "rotate-180")} />
            </Button>
            {resumeOpen && <ResumeList form={form} agentName={agentName} onResume={(conversation) => start(null, conversation)} />}
          </>
        )}
        {terminal && !form.shellAllowed && device?.thisDevice && policy !== null && (
          <>
            <Button variant="outline" size="sm" onClick={() => void save({ ...policy, terminalAllowed: true })}>
              Allow a terminal on this device
            </Button>
            {policyFailure !== null && <p className="text-[12px] text-red">{policyFailure}</p>}
          </>
        )}
        {device && form.agent !== "" && !conversational && (
          <Button disabled={!form.canStart} onClick={() => start(null, null)}>
            <SquareTerminal aria-hidden /> Open the terminal
          </Button>
        )}
      </div>

      {conversational && (
        <div className="border-t px-6 py-3">
          <div className="mx-auto flex max-w-3xl items-end gap-2">
            <AutoGrowField
              value={message}
              onChange={setMessage}
              placeholder={`Message ${agentName}`}
              maxLines={8}
              enabled={!starting}
              onSubmit={send}
            />
            <Button disabled={!form.canStart || message.trim() === ""} onClick={send}>
              <Send aria-hidden /> Send
            </Button>
          </div>
        </div>
      )}

      {picking && device && (
        <RemoteFolderPicker
          node={form.targetNode}
          deviceName={place}
          initialPath={form.folder}
          onChoose={(path) => {
            setChosenFolder({ node: form.targetNode, path });
            setPicking(false);
          }}
          onClose={() => setPicking(false)}
        />
      )}
    </div>
  );
}
