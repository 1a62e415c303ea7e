import { useState } from "react";
import { CheckIcon, FolderIcon, ListFilterIcon, MonitorSmartphoneIcon, PlusIcon, TrashIcon } from "lucide-react";
import { groupSessions, needsUser, type SessionEntry, type SessionGrouping } from "@/agent/api/session-groups";
import { ConfirmDialog } from "@/kit/confirm-dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/kit/dropdown-menu";
import { agentDisplayName, relativeTime } from "@/look/display";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import { afterMenuCloses, SidebarRow, type RowTone } from "./sidebar-row";

const iconButton =
  "flex size-6 shrink-0 items-center justify-center rounded-md text-text-muted hover:bg-sidebar-accent hover:text-text disabled:pointer-events-none disabled:opacity-40";

export function clearEndedTitle(count: number): string {
  return count === 1 ? `Clear ${count} ended session?` : `Clear ${count} ended sessions?`;
}

/** Forgets the ended sessions one after another; the failures are collected into one error. */
export async function forgetEnded(entries: SessionEntry[], forget: (entry: SessionEntry) => Promise<void>): Promise<void> {
  const failures: string[] = [];
  for (const entry of entries) {
    try {
      await forget(entry);
    } catch (error) {
      failures.push(`${entry.deviceName}: ${errorText(error)}`);
    }
  }
  if (failures.length > 0) throw new Error(failures.join("; "));
}

export function SessionsHeaderActions() {
  const sessions = useAppStore((s) => s.sessions);
  const grouping = useAppStore((s) => s.sessionGrouping);
  const setSessionGrouping = useAppStore((s) => s.setSessionGrouping);
  const startNewSession = useAppStore((s) => s.startNewSession);
  const forgetSession = useAppStore((s) => s.forgetSession);
  const [clearing, setClearing] = useState<SessionEntry[] | null>(null);

  const ended = groupSessions(sessions, grouping)
    .flatMap((group) => group.entries)
    .filter((entry) => entry.session.state !== "running");
  const canStart = (sessions?.devices ?? []).some((device) => device.supported && device.enabled && device.online);
  const groupingItem = (value: SessionGrouping, label: string, Icon: typeof FolderIcon) => (
    <DropdownMenuItem onSelect={() => setSessionGrouping(value)}>
      <Icon />
      <span className="flex-1">{label}</span>
      {grouping === value && <CheckIcon />}
    </DropdownMenuItem>
  );

  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button type="button" title="Group and clear" aria-label="Group and clear" className={iconButton}>
            <ListFilterIcon className="size-4" />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuLabel className="text-xs text-text-faint">Group by</DropdownMenuLabel>
          {groupingItem("device", "Device", MonitorSmartphoneIcon)}
          {groupingItem("project", "Project", FolderIcon)}
          <DropdownMenuSeparator />
          <DropdownMenuItem variant="destructive" disabled={ended.length === 0} onSelect={afterMenuCloses(() => setClearing(ended))}>
            <TrashIcon />
            Clear ended sessions
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <button
        type="button"
        title="New session"
        aria-label="New session"
        className={iconButton}
        disabled={!canStart}
        onClick={() => startNewSession()}
      >
        <PlusIcon className="size-4" />
      </button>
      {clearing && (
        <ConfirmDialog
          title={clearEndedTitle(clearing.length)}
          description="Their transcripts are removed from the devices that ran them, for good. Running sessions stay."
          confirmLabel="Clear"
          onConfirm={() => forgetEnded(clearing, (entry) => forgetSession(entry.session))}
          onClose={() => setClearing(null)}
        />
      )}
    </>
  );
}

export function sessionRowTitle(entry: SessionEntry, grouping: SessionGrouping): string {
  const { session } = entry;
  if (entry.subagent) return `${session.label !== "" ? session.label : "Sub-agent"} · sub-agent`;
  const name = session.title !== "" ? session.title : agentDisplayName(session.agent);
  const where = grouping === "device" ? entry.projectName : entry.deviceName;
  return `${entry.hasSubagents ? "Main · " : ""}${name} · ${where}`;
}

export function sessionRowDetail(entry: SessionEntry, now = Date.now()): { text: string; tone: RowTone; dot: RowTone } {
  const { session } = entry;
  if (session.state === "running") {
    if (needsUser(session)) return { text: "waiting for you", tone: "amber", dot: "amber" };
    return { text: session.working ? "working…" : "running", tone: session.working ? "online" : "faint", dot: "online" };
  }
  if (session.interrupted) return { text: "interrupted", tone: "faint", dot: "faint" };
  const when = relativeTime(session.endedAt !== "" ? session.endedAt : session.startedAt, "", now);
  return { text: when === "" ? "ended" : `ended ${when}`, tone: "faint", dot: "faint" };
}

export function DeleteSessionDialog({ entry, onClose }: { entry: SessionEntry; onClose: () => void }) {
  const forgetSession = useAppStore((s) => s.forgetSession);
  return (
    <ConfirmDialog
      title="Delete this session?"
      description={`${agentDisplayName(entry.session.agent)} in ${entry.projectName} on ${entry.deviceName} — its transcript is removed from that device for good.`}
      confirmLabel="Delete"
      onConfirm={() => forgetSession(entry.session)}
      onClose={onClose}
    />
  );
}

export function SessionsSidebarList() {
  const sessions = useAppStore((s) => s.sessions);
  const grouping = useAppStore((s) => s.sessionGrouping);
  const open = useAppStore((s) => (s.screen === "session" ? s.openSession : null));
  const showSession = useAppStore((s) => s.showSession);
  const [deleting, setDeleting] = useState<SessionEntry | null>(null);

  const groups = groupSessions(sessions, grouping);
  if (groups.length === 0) {
    return <p className="px-2 py-1 text-xs text-text-faint">Agents and terminals you start on any device appear here.</p>;
  }
  const GroupIcon = grouping === "device" ? MonitorSmartphoneIcon : FolderIcon;
  return (
    <div className="flex flex-col gap-2">
      {groups.map((group) => (
        <div key={group.key} className="flex flex-col gap-px">
          <div className="flex items-center gap-1.5 px-2 py-0.5 text-[11px] text-text-faint">
            <GroupIcon className="size-3 shrink-0" />
            <span className="truncate">
              {group.label}
              {group.entries.some((entry) => !entry.device.online) && " · offline"}
            </span>
          </div>
          {group.entries.map((entry) => {
            const { session } = entry;
            const detail = sessionRowDetail(entry);
            return (
              <SidebarRow
                key={`${session.node}/${session.identifier}`}
                active={open?.node === session.node && open.identifier === session.identifier}
                title={sessionRowTitle(entry, grouping)}
                detail={detail.text}
                detailTone={detail.tone}
                dot={detail.dot}
                indented={entry.subagent}
                onOpen={() => showSession({ node: session.node, identifier: session.identifier })}
                menu={
                  <DropdownMenuItem
                    variant="destructive"
                    className="data-[disabled]:pointer-events-auto"
                    disabled={session.state === "running"}
                    title={session.state === "running" ? "End the session first" : undefined}
                    onSelect={afterMenuCloses(() => setDeleting(entry))}
                  >
                    <TrashIcon />
                    Delete from history
                  </DropdownMenuItem>
                }
              />
            );
          })}
        </div>
      ))}
      {deleting && <DeleteSessionDialog entry={deleting} onClose={() => setDeleting(null)} />}
    </div>
  );
}
