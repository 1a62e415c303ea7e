// One agent or terminal session that runs, or ran, on one of the user's devices.
import { useCallback, useMemo, useState } from "react";
import { ChevronLeft, Files } from "lucide-react";
import { endSession, type Session, type SessionDevice } from "@/agent/api/sessions";
import { sessionFamily } from "@/agent/api/session-groups";
import { Badge, Button } from "@/kit";
import { useAction } from "@/kit/actions";
import { cn } from "@/look/cn";
import { agentDisplayName } from "@/look/display";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import type { SessionTranscript } from "@/transcript";
import { filesTouched } from "../files/files-touched";
import { useSessionTranscript } from "../stream/use-session-transcript";
import { TerminalView } from "../terminal/terminal-view";
import { deviceOfNode, sessionOf, stableAbilities } from "./devices";
import { SessionBody } from "./session-body";
import { SessionPortButton, SessionPullRequestButton } from "./session-buttons";

export function agentVersionText(transcript: SessionTranscript): string {
  const info = transcript.session.agentInfo;
  if (info === null) return "";
  const name = info.title !== "" ? info.title : info.name;
  return info.version !== "" ? `${name} ${info.version}` : name;
}

const memberLabel = (session: Session) =>
  session.parentIdentifier === "" ? "Main" : session.label !== "" ? session.label : "Sub-agent";

function memberDot(session: Session): string {
  if (session.state !== "running") return "bg-text-faint";
  if (session.needsYou) return "bg-amber";
  return session.working ? "bg-blue" : "bg-online";
}

function FamilyPills({ family, current, onOpen }: { family: Session[]; current: string; onOpen: (session: Session) => void }) {
  return (
    <nav aria-label="Main session and sub-agents" className="no-select flex gap-1.5 overflow-x-auto border-b px-5 py-2">
      {family.map((member) => {
        const here = member.identifier === current;
        return (
          <button
            key={member.identifier}
            type="button"
            aria-current={here ? "page" : undefined}
            onClick={() => onOpen(member)}
            className={cn(
              "flex shrink-0 items-center gap-1.5 rounded-full border px-2.5 py-0.5 text-[12px]",
              here ? "border-text bg-text text-background" : "hover:bg-surface-raised",
              !here && member.state !== "running" && "text-text-faint",
            )}
          >
            <span className={cn("size-1.5 rounded-full", memberDot(member))} />
            {memberLabel(member)}
          </button>
        );
      })}
    </nav>
  );
}

function StateBadge({ session }: { session: Session }) {
  const text = session.interrupted ? "interrupted" : session.state === "killed" ? "ended" : session.state;
  return (
    <Badge variant="outline" className="text-text-muted">
      {text}
    </Badge>
  );
}

interface HeaderProps {
  node: string;
  identifier: string;
  device: SessionDevice | undefined;
  session: Session | null;
  transcript: SessionTranscript;
  family: Session[];
  agentName: string;
  title: string;
  filesOpen: boolean;
  touched: number;
  onToggleFiles: () => void;
}

function SessionHeader({ node, identifier, device, session, transcript, family, agentName, title, filesOpen, touched, onToggleFiles }: HeaderProps) {
  const setScreen = useAppStore((s) => s.setScreen);
  const showSession = useAppStore((s) => s.showSession);
  const [failure, setFailure] = useState("");
  const ending = useAction();
  const running = session?.state === "running";
  const agent = session?.kind === "agent";
  const subagent = session !== null && session.parentIdentifier !== "";
  const parent = subagent ? family.find((member) => member.identifier === session.parentIdentifier) : undefined;
  const version = agentVersionText(transcript);
  const place = device?.thisDevice ? "this device" : node;

  const end = () =>
    void ending.run(async (live) => {
      setFailure("");
      try {
        await endSession(node, identifier);
      } catch (error) {
        if (live()) setFailure(errorText(error));
      }
    });

  return (
    <header className="no-select flex flex-wrap items-start gap-x-3 gap-y-2 border-b px-5 py-3">
      {parent ? (
        <Button variant="ghost" size="sm" onClick={() => showSession({ node, identifier: parent.identifier })}>
          <ChevronLeft aria-hidden /> Main
        </Button>
      ) : (
        <Button variant="ghost" size="sm" onClick={() => setScreen("sessions")}>
          <ChevronLeft aria-hidden /> Sessions
        </Button>
      )}
      {/* Below this width the title would be cut to nothing: the actions move to a row of their own. */}
      <div className="flex min-w-72 flex-1 flex-col gap-0.5">
        <div className="flex min-w-0 items-center gap-1.5 text-[14px]">
          {subagent ? (
            <>
              <h1 className="min-w-[min(6rem,max-content)] truncate font-medium">{session.label !== "" ? session.label : "Sub-agent"}</h1>
              <span className="min-w-0 shrink-[4] truncate text-text-muted">sub-agent of Main · {agentName}</span>
            </>
          ) : (
            <>
              {family.length > 1 && <span className="shrink-0 text-text-muted">Main ·</span>}
              <h1 className="min-w-[min(10rem,max-content)] truncate font-medium">{title !== "" ? title : session ? agentName : "Session"}</h1>
              {title !== "" && <span className="min-w-0 shrink-[4] truncate text-text-muted">{agentName}</span>}
            </>
          )}
          <span className="min-w-0 shrink-[4] truncate text-text-muted">on {place}</span>
          {session !== null && !running && <StateBadge session={session} />}
        </div>
        {session !== null && (
          <div className="truncate font-mono text-[11px] text-text-faint" title={session.workspace}>
            {session.workspace}
            {version !== "" && <span className="font-sans"> · {version}</span>}
            {session.model !== "" && ` · ${session.model}`}
          </div>
        )}
      </div>
      <div className="ml-auto flex shrink-0 items-center gap-2">
        {failure !== "" && (
          <span className="max-w-80 truncate text-[12px] text-red" title={failure}>
            {failure}
          </span>
        )}
        {running && session.ports.map((port) => <SessionPortButton key={port} session={session} port={port} onFailure={setFailure} />)}
        {session !== null && session.repository !== "" && !subagent && <SessionPullRequestButton session={session} onFailure={setFailure} />}
        {agent && (
          <Button variant={filesOpen ? "secondary" : "ghost"} size="sm" aria-pressed={filesOpen} title="Files this session read or changed" onClick={onToggleFiles}>
            <Files aria-hidden /> Files
            {touched > 0 && <span className="text-text-muted tabular-nums">{touched}</span>}
          </Button>
        )}
        {running && (
          <Button variant="outline" size="sm" className="text-red hover:text-red" disabled={ending.busy} onClick={end}>
            End session
          </Button>
        )}
      </div>
    </header>
  );
}

export function SessionScreen() {
  const open = useAppStore((s) => s.openSession);
  const sessions = useAppStore((s) => s.sessions);
  const showSession = useAppStore((s) => s.showSession);
  const [filesOpen, setFilesOpen] = useState(false);

  const node = open?.node ?? "";
  const identifier = open?.identifier ?? "";
  const device = deviceOfNode(sessions, node);
  const session = sessionOf(device, identifier);
  const running = session?.state === "running";
  const agent = session?.kind === "agent";
  const abilities = stableAbilities(device);
  const { transcript, ended } = useSessionTranscript(node, identifier, {
    enabled: open !== null && agent,
    compact: device?.hasHistory ?? false,
    running,
  });
  const touched = useMemo(() => filesTouched(transcript).length, [transcript]);
  const openFiles = useCallback(() => setFilesOpen(true), []);
  const closeFiles = useCallback(() => setFilesOpen(false), []);

  if (open === null) return null;
  const canContinue = agent && !running && session !== null && session.canContinue && (device?.canResume ?? false);
  const agentName = session ? agentDisplayName(session.agent) : "The agent";
  const title = transcript.session.title !== "" ? transcript.session.title : (session?.title ?? "");
  const family = sessionFamily(sessions, device?.node ?? node, identifier);

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col" data-testid="session-screen">
      {/* Keyed: another session's pull request, push summary and failure line never carry over. */}
      <SessionHeader
        key={`header ${node}/${identifier}`}
        node={node}
        identifier={identifier}
        device={device}
        session={session}
        transcript={transcript}
        family={family}
        agentName={agentName}
        title={title}
        filesOpen={filesOpen}
        touched={touched}
        onToggleFiles={() => setFilesOpen(!filesOpen)}
      />
      {family.length > 1 && (
        <FamilyPills family={family} current={identifier} onOpen={(member) => showSession({ node, identifier: member.identifier })} />
      )}
      {/* Until the overview holds the session it is not known which kind of view it needs: a
          terminal view would follow an agent session's stream and resize it. */}
      {session === null ? (
        <div className="flex-1" />
      ) : agent ? (
        <SessionBody
          key={`${node}/${identifier}`}
          node={node}
          identifier={identifier}
          transcript={transcript}
          ended={ended}
          running={running}
          canContinue={canContinue}
          abilities={abilities}
          agentName={agentName}
          workspace={session?.workspace ?? ""}
          filesOpen={filesOpen}
          onOpenFiles={openFiles}
          onCloseFiles={closeFiles}
        />
      ) : (
        <TerminalView key={`${node}/${identifier}`} node={node} identifier={identifier} />
      )}
    </div>
  );
}
