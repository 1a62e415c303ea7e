import { useDeferredValue, useMemo, useState } from "react";
import { CheckIcon, FolderIcon, ListFilterIcon, MonitorSmartphoneIcon, PlusIcon, TrashIcon } from "lucide-react";
import { groupSessions, needsUser, type SessionEntry, type SessionGroup, type SessionGrouping } from "@/agent/api/session-groups";
import { ConfirmDialog } from "@/kit/confirm-dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/kit/dropdown-menu";
import { VirtualList } from "@/kit/virtual-list";
import { agentDisplayName, relativeTime } from "@/look/display";
import { errorText } from "@/look/error-text";
import { useAppStore } from "@/store";
import { afterMenuCloses, SidebarRow, sidebarRowHeight, type RowTone } from "./sidebar-row";
import { cn } from "@/look/cn";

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

/** The sessions overview for the sidebar: a new one is grouped and drawn after the update that
 *  brought it has been applied, in a render of its own, so that a large overview is not read,
 *  grouped and drawn in one long task. */
function useSidebarSessions() {
  return useDeferredValue(useAppStore((s) => s.sessions));
}

export function SessionsHeaderActions() {
  const sessions = useSidebarSessions();
  const grouping = useAppStore((s) => s.sessionGrouping);
  const setSessionGrouping = useAppStore((s) => s.setSessionGrouping);
  const startNewSession = useAppStore((s) => s.startNewSession);
  const forgetSession = useAppStore((s) => s.forgetSession);
  const [clearing, setClearing] = useState<SessionEntry[] | null>(null);

  const ended = useMemo(
    () =>
      groupSessions(sessions, grouping)
        .flatMap((group) => group.entries)
        .filter((entry) => entry.session.state !== "running"),
    [sessions, grouping],
  );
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

type SidebarLine = { caption: SessionGroup; first: boolean } | { entry: SessionEntry };

/** The groups as one list of lines, captions and rows, so that only those near the screen are drawn. */
function sidebarLines(groups: SessionGroup[]): SidebarLine[] {
  return groups.flatMap((group, index) => [{ caption: group, first: index === 0 }, ...group.entries.map((entry) => ({ entry }))]);
}

export function SessionsSidebarList() {
  const sessions = useSidebarSessions();
  const grouping = useAppStore((s) => s.sessionGrouping);
  const open = useAppStore((s) => (s.screen === "session" ? s.openSession : null));
  const showSession = useAppStore((s) => s.showSession);
  const [deleting, setDeleting] = useState<SessionEntry | null>(null);

  const lines = useMemo(() => sidebarLines(groupSessions(sessions, grouping)), [sessions, grouping]);
  if (lines.length === 0) {
    return <p className="px-2 py-1 text-xs text-text-faint">Agents and terminals you start on any device appear here.</p>;
  }
  const GroupIcon = grouping === "device" ? MonitorSmartphoneIcon : FolderIcon;
  const caption = (group: SessionGroup, first: boolean) => (
    <div className={cn("flex items-center gap-1.5 px-2 py-0.5 text-[11px] text-text-faint", !first && "mt-[7px]")}>
      <GroupIcon className="size-3 shrink-0" />
      <span className="truncate">
        {group.label}
        {group.entries.some((entry) => !entry.device.online) && " · offline"}
      </span>
    </div>
  );
  const row = (entry: SessionEntry) => {
    const { session } = entry;
    const detail = sessionRowDetail(entry);
    return (
      <SidebarRow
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
  };
  return (
    <>
      <VirtualList
        items={lines}
        itemKey={(line) => ("caption" in line ? `group:${line.caption.key}` : `${line.entry.session.node}/${line.entry.session.identifier}`)}
        renderItem={(line) => ("caption" in line ? caption(line.caption, line.first) : row(line.entry))}
        estimateSize={sidebarRowHeight}
        gap={1}
      />
      {deleting && <DeleteSessionDialog entry={deleting} onClose={() => setDeleting(null)} />}
    </>
  );
}
