// Which section each screen belongs to, and what the sidebar and the Settings frame list.
import {
  BotIcon,
  BoxesIcon,
  CpuIcon,
  FlaskConicalIcon,
  KeyRoundIcon,
  MessageSquareExclamationPointIcon,
  MessageSquareIcon,
  MonitorSmartphoneIcon,
  PaletteIcon,
  PanelsTopLeftIcon,
  PlugIcon,
  ServerIcon,
  SquareTerminalIcon,
  UserRoundIcon,
  UsersIcon,
  type LucideIcon,
} from "lucide-react";
import type { MediaScreen } from "@/store/state/navigation";

export type Section = "network" | "sessions" | "chat" | "studio" | "settings";

const sectionByScreen: Record<string, Section> = {
  network: "network",
  device: "network",
  sessions: "sessions",
  session: "sessions",
  chat: "chat",
  templates: "studio",
  image: "studio",
  video: "studio",
  threeDimensional: "studio",
  music: "studio",
  voice: "studio",
  speechToText: "studio",
  gallery: "studio",
  models: "settings",
  agents: "settings",
  devices: "settings",
  runners: "settings",
  settings: "settings",
  apiKeys: "settings",
  access: "settings",
  hardware: "settings",
  appearance: "settings",
  tools: "settings",
  playground: "settings",
  feedback: "settings",
};

export function sectionOfScreen(screen: string): Section {
  return Object.prototype.hasOwnProperty.call(sectionByScreen, screen) ? sectionByScreen[screen]! : "sessions";
}

export const mainSections: { section: "sessions" | "chat" | "studio"; label: string; icon: LucideIcon }[] = [
  { section: "sessions", label: "Agent sessions", icon: SquareTerminalIcon },
  { section: "chat", label: "Chat", icon: MessageSquareIcon },
  { section: "studio", label: "Media", icon: PaletteIcon },
];

export interface SettingsPage {
  screen: string;
  label: string;
  icon: LucideIcon;
  requires?: "integrations";
}

export const settingsPages: SettingsPage[] = [
  { screen: "settings", label: "User", icon: UserRoundIcon },
  { screen: "apiKeys", label: "API keys", icon: KeyRoundIcon },
  { screen: "devices", label: "Devices", icon: MonitorSmartphoneIcon },
  { screen: "access", label: "Access & sharing", icon: UsersIcon },
  { screen: "hardware", label: "Hardware", icon: ServerIcon },
  { screen: "agents", label: "Agents", icon: BotIcon, requires: "integrations" },
  { screen: "tools", label: "Tools", icon: PlugIcon },
  { screen: "runners", label: "Runtimes", icon: CpuIcon },
  { screen: "models", label: "Models", icon: BoxesIcon },
  { screen: "playground", label: "Playground", icon: FlaskConicalIcon },
  { screen: "appearance", label: "Appearance", icon: PanelsTopLeftIcon },
  { screen: "feedback", label: "Feedback", icon: MessageSquareExclamationPointIcon },
];

export const mediaNavEntries: { value: MediaScreen; label: string; matches: readonly string[] }[] = [
  { value: "templates", label: "ComfyUI", matches: ["templates"] },
  { value: "image", label: "Quillmar media", matches: ["image", "video", "threeDimensional", "music", "voice", "speechToText"] },
  { value: "gallery", label: "Gallery", matches: ["gallery"] },
];

export function screenOfSection(section: Section, studioScreen: string): string {
  switch (section) {
    case "studio":
      return studioScreen;
    case "settings":
      return settingsPages[0]!.screen;
    default:
      return section;
  }
}
