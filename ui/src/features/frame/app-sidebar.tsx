import { useEffect, useId, useState } from "react";
import { ChevronRightIcon, EarthIcon, SettingsIcon } from "lucide-react";
import { Wordmark } from "@/look/wordmark";
import { cn } from "@/look/cn";
import { useAppStore } from "@/store";
import { ChatSidebarList, NewChatButton } from "./chat-list";
import { mainSections, mediaNavEntries, screenOfSection, sectionOfScreen, type Section } from "./sections";
import { SessionsHeaderActions, SessionsSidebarList } from "./sessions-list";
import { SidebarEntry } from "./sidebar-row";
import { SidebarResizeHandle } from "./sidebar-resize-handle";
import {
  readCollapsedSections,
  readSidebarWidth,
  writeCollapsedSections,
  writeSidebarWidth,
  type CollapsedSections,
} from "./sidebar-storage";

function useSectionClick() {
  const setScreen = useAppStore((s) => s.setScreen);
  const closeNewSession = useAppStore((s) => s.closeNewSession);
  const refresh = useAppStore((s) => s.refresh);
  const studioScreen = useAppStore((s) => s.studioScreen);
  return (section: Section) => {
    if (section === "sessions") closeNewSession();
    setScreen(screenOfSection(section, studioScreen));
    void refresh();
  };
}

function SettingsButton({ current, onOpen }: { current: boolean; onOpen: () => void }) {
  const caption = useAppStore((s) => {
    const status = s.status;
    if (status?.accountName) return status.accountName;
    if (status?.hostname) return status.hostname;
    return "not connected";
  });
  const enrolled = useAppStore((s) => s.status?.enrolled === true);
  const captionId = useId();
  // The button's own text is the word it is named by; the caption under it describes it, and the
  // button's click area (its ::after) spreads over the whole row, caption included.
  return (
    <div
      className={cn(
        "relative flex items-center gap-2.5 rounded-lg px-2 py-1.5 text-text-muted hover:bg-sidebar-accent hover:text-text",
        current && "bg-sidebar-accent text-text",
      )}
    >
      <SettingsIcon className="size-4 shrink-0" strokeWidth={1.75} aria-hidden />
      <span className="flex min-w-0 flex-col">
        <button
          type="button"
          aria-describedby={captionId}
          aria-current={current ? "page" : undefined}
          className={cn(
            "text-left text-[13px] after:absolute after:inset-0 after:rounded-lg focus-visible:outline-none focus-visible:after:outline-2 focus-visible:after:outline-offset-2 focus-visible:after:outline-blue",
            current && "font-medium",
          )}
          onClick={() => {
            if (!current) onOpen();
          }}
        >
          Settings
        </button>
        <span className="flex min-w-0 items-center gap-1.5 text-[11px] text-text-faint">
          <span className={cn("size-1.5 shrink-0 rounded-full", enrolled ? "bg-online" : "bg-text-faint")} />
          <span id={captionId} className="truncate">
            {caption}
          </span>
        </span>
      </span>
    </div>
  );
}

function MediaEntries() {
  const screen = useAppStore((s) => s.screen);
  const studioScreen = useAppStore((s) => s.studioScreen);
  const setScreen = useAppStore((s) => s.setScreen);
  return (
    <div className="flex flex-col gap-px">
      {mediaNavEntries.map((entry) => {
        const current = entry.matches.includes(screen);
        return (
          <button
            key={entry.value}
            type="button"
            className={cn(
              "row-button px-2 py-1 text-[13px] text-text-muted hover:bg-sidebar-accent hover:text-text",
              current && "bg-sidebar-accent font-medium text-text",
            )}
            aria-current={current ? "page" : undefined}
            onClick={() => setScreen(entry.matches.includes(studioScreen) ? studioScreen : entry.value)}
          >
            {entry.label}
          </button>
        );
      })}
    </div>
  );
}

/** The left column: wordmark, Network, the three sections with their lists, and Settings. */
export function AppSidebar() {
  const screen = useAppStore((s) => s.screen);
  const sessionsAvailability = useAppStore((s) => s.sessionsAvailability);
  const loadSessions = useAppStore((s) => s.loadSessions);
  const openSection = useSectionClick();
  const [width, setWidth] = useState(readSidebarWidth);
  const [collapsed, setCollapsed] = useState<CollapsedSections>(readCollapsedSections);
  const current = sectionOfScreen(screen);
  const sessionsExpanded = collapsed.sessions !== true;

  useEffect(() => {
    if (sessionsExpanded && sessionsAvailability === "loading") void loadSessions();
  }, [sessionsExpanded, sessionsAvailability, loadSessions]);

  const toggle = (section: string) => {
    const next = { ...collapsed, [section]: collapsed[section] !== true };
    setCollapsed(next);
    writeCollapsedSections(next);
  };
  const resize = (next: number, commit: boolean) => {
    setWidth(next);
    if (commit) writeSidebarWidth(next);
  };

  return (
    <nav
      aria-label="Sidebar"
      className="no-select relative flex h-full shrink-0 flex-col border-r bg-sidebar p-3 text-sidebar-foreground"
      style={{ width }}
    >
      <SidebarResizeHandle width={width} onResize={resize} />
      <div className="px-2 pt-1 pb-4">
        <Wordmark width={86} />
      </div>
      <div className="-mx-1 flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-1">
        <div className="flex items-center gap-1">
          <span className="size-6 shrink-0" />
          <SidebarEntry label="Network" icon={EarthIcon} selected={current === "network"} onClick={() => openSection("network")} />
        </div>
        {mainSections.map(({ section, label, icon }) => {
          const expanded = collapsed[section] !== true;
          return (
            <div key={section} className="flex flex-col gap-1">
              <div className="flex items-center gap-1">
                <button
                  type="button"
                  className="flex size-6 shrink-0 items-center justify-center rounded-md text-text-faint hover:bg-sidebar-accent hover:text-text"
                  aria-expanded={expanded}
                  aria-label={`${expanded ? "Collapse" : "Expand"} ${label}`}
                  onClick={() => toggle(section)}
                >
                  <ChevronRightIcon className={cn("size-3.5 transition-transform", expanded && "rotate-90")} />
                </button>
                <SidebarEntry label={label} icon={icon} selected={current === section} onClick={() => openSection(section)} />
                {section === "sessions" && sessionsAvailability !== "missing" && <SessionsHeaderActions />}
                {section === "chat" && <NewChatButton />}
              </div>
              {expanded && (
                <div className="pl-3">
                  {section === "sessions" && sessionsAvailability !== "missing" && <SessionsSidebarList />}
                  {section === "chat" && <ChatSidebarList />}
                  {section === "studio" && <MediaEntries />}
                </div>
              )}
            </div>
          );
        })}
      </div>
      <div className="mt-2 border-t pt-2">
        <SettingsButton current={current === "settings"} onOpen={() => openSection("settings")} />
      </div>
    </nav>
  );
}
