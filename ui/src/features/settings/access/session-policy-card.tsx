import { useId, useState, type ReactNode } from "react";
import { FolderIcon, XIcon } from "lucide-react";
import { terminateAllSessions, type SessionPolicy } from "@/agent/api/sessions";
import { addWorkspaceRoot, removeWorkspaceRoot, useSessionPolicySaver, withAgent } from "@/features/first-run";
import { pickDirectory } from "@/features/files";
import { Alert, AlertDescription } from "@/kit/alert";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { Input } from "@/kit/input";
import { ToggleSwitch } from "@/kit/toggle-switch";
import { agentDisplayName, plural } from "@/look/display";
import { useAppStore } from "@/store";
import { ErrorLine, Hint, TitledCard, useAction } from "../pieces";

function SwitchRow({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  const id = useId();
  return (
    <div className="flex items-center justify-between gap-4">
      <span id={id} className="text-[13px]">
        {label}
      </span>
      <ToggleSwitch on={on} onChange={onChange} labelledBy={id} />
    </div>
  );
}

function CheckRow({ label, note, on, onChange }: { label: string; note?: string; on: boolean; onChange: (on: boolean) => void }) {
  const id = useId();
  return (
    <div className="flex items-start gap-2">
      <Checkbox id={id} className="mt-0.5" checked={on} onCheckedChange={(checked) => onChange(checked === true)} />
      <div className="flex flex-col gap-0.5">
        <label htmlFor={id} className="text-[13px]">
          {label}
        </label>
        {note !== undefined && <Hint>{note}</Hint>}
      </div>
    </div>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return <h3 className="text-[13px] font-medium">{children}</h3>;
}

type Change = (edit: (current: SessionPolicy) => SessionPolicy) => Promise<boolean>;

/** The policy with the guest account set, or without one for an empty text. */
export function withGuestAccount(policy: SessionPolicy, text: string): SessionPolicy {
  const account = text.trim();
  const next: SessionPolicy = { ...policy };
  if (account === "") delete next.guestAccount;
  else next.guestAccount = account;
  return next;
}

/** The guest account keeps what the user typed; Save is offered while it differs from the policy's value. */
function GuestAccountField({ policy, change }: { policy: SessionPolicy; change: Change }) {
  const current = policy.guestAccount ?? "";
  const [text, setText] = useState(current);
  const id = useId();
  function save() {
    void change((newest) => withGuestAccount(newest, text));
  }
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={id} className="text-[13px]">
        Run other people’s sessions as this account (optional)
      </label>
      <div className="flex gap-2">
        <Input
          id={id}
          className="h-8 font-mono text-[12px] md:text-[12px]"
          placeholder="quillmar-guest"
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <Button size="sm" variant="outline" disabled={text === current} onClick={save}>
          Save
        </Button>
      </div>
      <Hint>Without one, a person you gave a terminal or agents to works as you, kept to their folders by Quillmar alone.</Hint>
    </div>
  );
}

function WorkspaceFolders({ policy, change }: { policy: SessionPolicy; change: Change }) {
  const [text, setText] = useState("");
  async function choose() {
    const picked = await pickDirectory("A folder sessions may start in");
    if (picked !== null) setText(picked);
  }
  async function add() {
    await change((current) => addWorkspaceRoot(current, text));
    setText("");
  }
  return (
    <div className="flex flex-col gap-2">
      <Heading>{policy.anyFolder === true ? "Folders where your projects are looked for" : "Your own folders sessions may also start in (optional)"}</Heading>
      {policy.workspaceRoots.map((root) => (
        <div key={root} className="flex items-center gap-2 text-[12px]">
          <FolderIcon className="size-3.5 shrink-0 text-text-muted" />
          <span className="min-w-0 flex-1 font-mono break-all">{root}</span>
          <Button size="icon-xs" variant="ghost" title="Remove" aria-label="Remove" onClick={() => void change((current) => removeWorkspaceRoot(current, root))}>
            <XIcon />
          </Button>
        </div>
      ))}
      <div className="flex gap-2">
        <Input
          className="h-8 font-mono text-[12px] md:text-[12px]"
          placeholder="~/code"
          aria-label="Folder"
          spellCheck={false}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <Button size="sm" variant="outline" onClick={() => void choose()}>
          Choose…
        </Button>
        <Button size="sm" variant="outline" disabled={text.trim() === ""} onClick={() => void add()}>
          Add
        </Button>
      </div>
      <Hint>A session starts in the folder, or one below it. It is where the agent starts — not a sandbox around it.</Hint>
    </div>
  );
}

function RunningSessions({ count }: { count: number }) {
  const loadSessions = useAppStore((s) => s.loadSessions);
  const ending = useAction();
  function endAll() {
    void ending.run(async () => {
      try {
        await terminateAllSessions();
      } finally {
        await loadSessions();
      }
    });
  }
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between gap-3">
        <span className="text-[13px]">
          {count} {plural(count, "session", "sessions")} running here now
        </span>
        <Button size="sm" variant="outline" className="border-red/50 text-red hover:text-red" disabled={ending.busy} onClick={endAll}>
          End all and turn off
        </Button>
      </div>
      <ErrorLine text={ending.error} />
    </div>
  );
}

/** This device's sessions policy: every control applies its one change to the newest policy, changes
 *  still being saved included, and the saves go out one after another. */
export function SessionPolicyCard() {
  const sessions = useAppStore((s) => s.sessions);
  const integrations = useAppStore((s) => s.integrations);
  const { policy, change, failure } = useSessionPolicySaver();
  if (sessions === null || policy === null) return null;
  const thisDevice = sessions.devices.find((device) => device.thisDevice);
  const running = thisDevice?.sessions.filter((session) => session.state === "running").length ?? 0;
  const installed = integrations.filter((integration) => integration.installed);
  const set = (fields: Partial<SessionPolicy>) => void change((current) => ({ ...current, ...fields }));
  const toggleAgent = (agent: string, on: boolean) => void change((current) => withAgent(current, agent, on));

  return (
    <TitledCard
      title="Sessions on this device"
      description={
        <>
          Let your other devices — your phone, your laptop — start coding agents here and drive them. Your own devices can, and people you gave a
          terminal or agents to on the Access tab, in the folders you gave them. A session on a GitHub repository gets its own copy and branch in the
          Quillmar folder in your home, through this computer’s GitHub sign-in (<code className="font-mono text-[12px]">gh auth login</code>); add
          folders below only to let sessions start in checkouts you keep yourself.
        </>
      }
      label="Sessions on this device"
    >
      <div className="flex flex-col gap-4">
        <SwitchRow label="Allow sessions from my other devices" on={policy.enabled} onChange={(on) => set({ enabled: on })} />
        <SwitchRow label="Sessions may start in any folder on this computer" on={policy.anyFolder === true} onChange={(on) => set({ anyFolder: on })} />
        <GuestAccountField policy={policy} change={change} />
        {thisDevice !== undefined && thisDevice.remoteAvailable === false && policy.enabled && thisDevice.unavailableReason !== "" && (
          <Alert>
            <AlertDescription>Your other devices can’t start sessions here yet: {thisDevice.unavailableReason}.</AlertDescription>
          </Alert>
        )}
        <WorkspaceFolders policy={policy} change={change} />
        <div className="flex flex-col gap-2">
          <Heading>Agents they may start</Heading>
          {installed.length === 0 ? (
            <Hint>No coding agent is installed on this device yet — see Agents.</Hint>
          ) : (
            installed.map((integration) => (
              <CheckRow
                key={integration.identifier}
                label={agentDisplayName(integration.identifier)}
                on={policy.agents.includes(integration.identifier)}
                onChange={(on) => toggleAgent(integration.identifier, on)}
              />
            ))
          )}
        </div>
        <CheckRow
          label="A plain terminal"
          note="A shell can run anything you can — allow it only if you mean to."
          on={policy.terminalAllowed}
          onChange={(on) => set({ terminalAllowed: on })}
        />
        <CheckRow
          label="Let them switch an agent to approve its own actions"
          note="Claude Code’s Bypass permissions, Codex’s Full access, Copilot’s Autopilot: the agent then runs everything without asking anyone. At this computer you can always choose them."
          on={policy.autoApproveFromRemote}
          onChange={(on) => set({ autoApproveFromRemote: on })}
        />
        {running > 0 && <RunningSessions count={running} />}
        <ErrorLine text={failure} />
      </div>
    </TitledCard>
  );
}
