// Every agent and terminal session on all of the user's devices, grouped by device or project.
import { useEffect, useState } from "react";
import { CornerDownRight, Plus, SquareTerminal, Trash } from "lucide-react";
import type { SessionDevice } from "@/agent/api/sessions";
import { deviceLabel, groupSessions, needsUser, type SessionEntry, type SessionGroup, type SessionGrouping } from "@/agent/api/session-groups";
import { DeleteSessionDialog } from "@/features/frame";
import { Alert, AlertDescription, Badge, Button, PageFrame, Tabs, TabsList, TabsTrigger } from "@/kit";
import { VirtualList } from "@/kit/virtual-list";
import { cn } from "@/look/cn";
import { agentDisplayName, relativeTime } from "@/look/display";
import { useAppStore } from "@/store";
import { NewSessionForm } from "../new-session/new-session-form";
import { SessionPortButton } from "../screen/session-buttons";

export const sessionHosts = (devices: SessionDevice[]) => devices.filter((device) => device.supported && device.enabled && device.online);

function stateLine(entry: SessionEntry): string {
  const { session } = entry;
  const parts: string[] = [];
  if (session.state === "running") parts.push("running");
  else {
    parts.push(session.interrupted ? "interrupted — its device's Quillmar stopped" : session.reason || session.state);
    const when = session.endedAt !== "" ? relativeTime(session.endedAt, "") : "";
    if (when !== "") parts.push(when);
  }
  if (session.callerName !== "") parts.push(`started from ${session.callerName}`);
  if (session.attachedClients > 0) parts.push(`${session.attachedClients} watching`);
  return parts.join(" · ");
}

export function SessionRow({ entry, place, divided }: { entry: SessionEntry; place: string; divided: boolean }) {
  const showSession = useAppStore((s) => s.showSession);
  const [failure, setFailure] = useState("");
  const [deleting, setDeleting] = useState(false);
  const { session, device } = entry;
  const running = session.state === "running";
  const canContinue = !running && session.kind === "agent" && session.canContinue && device.canResume;
  const name = agentDisplayName(session.agent);
  const open = () => showSession({ node: session.node, identifier: session.identifier });
  return (
    <div
      data-testid={`session-row-${session.node}/${session.identifier}`}
      className={cn("flex flex-wrap items-center gap-3 px-4 py-3", divided && "border-t", entry.subagent && "pl-10")}
    >
      {entry.subagent && <CornerDownRight aria-hidden className="size-4 shrink-0 text-text-faint" />}
      <span className={cn("size-2 shrink-0 rounded-full", running ? "bg-online" : "bg-text-faint")} />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <div className="flex min-w-0 items-center gap-1.5 text-[13px]">
          {entry.subagent ? (
            <>
              <span className="shrink-0 font-medium">{session.label !== "" ? session.label : "Sub-agent"}</span>
              <span className="shrink-0 text-text-muted">sub-agent · {name}</span>
            </>
          ) : session.title !== "" ? (
            <>
              <span className="min-w-0 truncate font-medium" title={session.title}>
                {session.title}
              </span>
              <span className="shrink-0 text-text-muted">{name}</span>
            </>
          ) : (
            <span className="shrink-0 font-medium">{name}</span>
          )}
          <span className="min-w-0 truncate text-text-muted">{place}</span>
          {entry.hasSubagents && <Badge variant="outline">Main</Badge>}
          {needsUser(session) && <Badge className="bg-amber text-black">Waiting for you</Badge>}
          {session.model !== "" && <span className="shrink-0 font-mono text-[11px] text-text-muted">{session.model}</span>}
        </div>
        <div className="truncate font-mono text-[11px] text-text-faint" title={session.workspace}>
          {session.workspace}
        </div>
        <div className="text-[11px] text-text-faint">{stateLine(entry)}</div>
        {failure !== "" && <div className="text-[11px] text-red">{failure}</div>}
      </div>
      <div className="flex shrink-0 items-center gap-2">
        {running && session.ports.map((port) => <SessionPortButton key={port} session={session} port={port} onFailure={setFailure} />)}
        {!running && (
          <Button variant="ghost" size="icon-sm" title="Delete from history" aria-label="Delete from history" onClick={() => setDeleting(true)}>
            <Trash aria-hidden />
          </Button>
        )}
        <Button
          variant={running || canContinue ? "default" : "outline"}
          size="sm"
          title={canContinue ? `Open it and send a message — ${name} takes the conversation up again` : undefined}
          onClick={open}
        >
          {running ? "Open" : canContinue ? "Continue" : "Transcript"}
        </Button>
      </div>
      {deleting && <DeleteSessionDialog entry={entry} onClose={() => setDeleting(false)} />}
    </div>
  );
}

/** A session row's height before it is measured: its three lines and their padding. */
const sessionRowHeight = 79;

export function SessionGroupSection({ group, grouping }: { group: SessionGroup; grouping: SessionGrouping }) {
  const device = group.device;
  return (
    <section aria-label={group.label} className="flex flex-col gap-2">
      <div className="flex items-center gap-2">
        <h2 className="text-[13px] font-medium">{group.label}</h2>
        {grouping === "device" && device?.thisDevice && device.node !== "local" && <Badge variant="secondary">This device</Badge>}
        {grouping === "device" && device && !device.online && <Badge variant="outline">offline</Badge>}
      </div>
      <div className="overflow-hidden rounded-xl border bg-card">
        <VirtualList
          items={group.entries}
          itemKey={(entry) => `${entry.session.node}/${entry.session.identifier}`}
          renderItem={(entry, i) => <SessionRow entry={entry} place={grouping === "device" ? entry.projectName : entry.deviceName} divided={i > 0} />}
          estimateSize={sessionRowHeight}
        />
      </div>
    </section>
  );
}

export function SessionsScreen() {
  const sessions = useAppStore((s) => s.sessions);
  const availability = useAppStore((s) => s.sessionsAvailability);
  const loadSessions = useAppStore((s) => s.loadSessions);
  const openSetupGuide = useAppStore((s) => s.openSetupGuide);
  const composing = useAppStore((s) => s.composingSession);
  const newSessionKind = useAppStore((s) => s.newSessionKind);
  const newSessionNode = useAppStore((s) => s.newSessionNode);
  const startNewSession = useAppStore((s) => s.startNewSession);
  const closeNewSession = useAppStore((s) => s.closeNewSession);
  const grouping = useAppStore((s) => s.sessionGrouping);
  const setSessionGrouping = useAppStore((s) => s.setSessionGrouping);

  useEffect(() => {
    if (availability !== "ready") void loadSessions();
  }, [availability, loadSessions]);

  const devices = sessions?.devices ?? [];
  const hosts = sessionHosts(devices);
  if (composing) return <NewSessionForm hosts={hosts} initialKind={newSessionKind} initialNode={newSessionNode} onClose={closeNewSession} />;

  const groups = groupSessions(sessions, grouping);
  const thisDevice = devices.find((device) => device.thisDevice);
  const actions = (
    <>
      <Tabs value={grouping} onValueChange={(value) => setSessionGrouping(value as SessionGrouping)}>
        <TabsList>
          {/* The list below is one view grouped two ways, not a panel per tab. */}
          <TabsTrigger value="device" aria-controls={undefined}>
            By device
          </TabsTrigger>
          <TabsTrigger value="project" aria-controls={undefined}>
            By project
          </TabsTrigger>
        </TabsList>
      </Tabs>
      <Button variant="outline" size="sm" disabled={hosts.length === 0} onClick={() => startNewSession("terminal")}>
        <SquareTerminal aria-hidden /> New terminal
      </Button>
      <Button size="sm" disabled={hosts.length === 0} onClick={() => startNewSession()}>
        <Plus aria-hidden /> New session
      </Button>
    </>
  );
  return (
    <PageFrame
      title="Sessions"
      description="Coding agents and terminals on your devices — start one on any of them, and pick it up from any screen."
      actions={actions}
    >
      {availability === "missing" ? (
        <p className="text-[13px] text-text-muted">
          This device’s Quillmar is older than sessions — update it to start agents on your other devices.
        </p>
      ) : (
        <div className="flex flex-col gap-5">
          {thisDevice && !thisDevice.remoteAvailable && (
            <Alert>
              <AlertDescription className="flex flex-wrap items-center justify-between gap-3">
                <span>
                  Your other devices can’t start sessions on this one
                  {thisDevice.unavailableReason !== "" && ` — ${thisDevice.unavailableReason}`}.
                </span>
                <Button variant="outline" size="sm" onClick={openSetupGuide}>
                  Set up this computer
                </Button>
              </AlertDescription>
            </Alert>
          )}
          {groups.map((group) => (
            <SessionGroupSection key={group.key} group={group} grouping={grouping} />
          ))}
          {groups.length === 0 && (
            <div className="flex flex-col items-center gap-2 rounded-xl border bg-card px-6 py-10 text-center">
              <SquareTerminal aria-hidden className="size-8 text-text-faint" />
              <p className="text-[14px] font-medium">No sessions yet</p>
              {hosts.length > 0 ? (
                <p className="text-[13px] text-text-muted">
                  Start an agent on {hosts.map(deviceLabel).join(", ")} and drive it from here — or from your phone.
                </p>
              ) : (
                <>
                  <p className="text-[13px] text-text-muted">
                    Set up the computer you want to work on — sessions allowed, a coding agent — and it appears here.
                  </p>
                  <Button variant="outline" size="sm" onClick={openSetupGuide}>
                    Set up this computer
                  </Button>
                </>
              )}
            </div>
          )}
        </div>
      )}
    </PageFrame>
  );
}
