import {
  BotIcon,
  BoxesIcon,
  HardDriveIcon,
  ImageIcon,
  MessageSquareIcon,
  NetworkIcon,
  SettingsIcon,
  SquareTerminalIcon,
  type LucideIcon,
} from "lucide-react";
import { useAppStore } from "@/store";
import { isMediaScreen } from "@/store/slices/navigation";
import { Wordmark } from "@/look/wordmark";
import { cn } from "@/look/cn";

const sections: { label: string; screen: string; icon: LucideIcon }[] = [
  { label: "Network", screen: "network", icon: NetworkIcon },
  { label: "Sessions", screen: "sessions", icon: SquareTerminalIcon },
  { label: "Chat", screen: "chat", icon: MessageSquareIcon },
  { label: "Media", screen: "templates", icon: ImageIcon },
  { label: "Models", screen: "models", icon: BoxesIcon },
  { label: "Agents", screen: "agents", icon: BotIcon },
  { label: "Devices", screen: "devices", icon: HardDriveIcon },
  { label: "Settings", screen: "settings", icon: SettingsIcon },
];

/** A plain section list that keeps every screen reachable until the full sidebar lands. */
export function InterimSidebar() {
  const screen = useAppStore((s) => s.screen);
  const setScreen = useAppStore((s) => s.setScreen);
  const hostname = useAppStore((s) => s.status?.hostname ?? "");
  const version = useAppStore((s) => s.status?.daemonVersion ?? "");
  return (
    <nav className="no-select flex w-56 shrink-0 flex-col border-r bg-sidebar text-sidebar-foreground" aria-label="Sections">
      <div className="px-5 pt-5 pb-4">
        <Wordmark width={92} />
      </div>
      <ul className="flex flex-col gap-0.5 px-2.5">
        {sections.map(({ label, screen: key, icon: Icon }) => {
          const active = key === screen || (key === "templates" && isMediaScreen(screen));
          return (
            <li key={key}>
              <button
                type="button"
                className={cn(
                  "row-button gap-2.5 px-2.5 py-[7px] text-[13px] text-text-muted hover:bg-sidebar-accent hover:text-text",
                  active && "bg-sidebar-accent font-medium text-text",
                )}
                aria-current={active ? "page" : undefined}
                onClick={() => setScreen(key)}
              >
                <Icon className="size-4" strokeWidth={1.75} />
                {label}
              </button>
            </li>
          );
        })}
      </ul>
      <div className="mt-auto flex items-center gap-2 border-t px-5 py-3 text-xs text-text-faint">
        <span className="size-2 shrink-0 rounded-full bg-online" />
        <span className="min-w-0 truncate">{hostname || "this device"}</span>
        {version && <span className="ml-auto shrink-0">v{version}</span>}
      </div>
    </nav>
  );
}
