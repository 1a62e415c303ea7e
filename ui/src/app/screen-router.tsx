import type { ComponentType } from "react";
import { ChatScreen } from "@/features/chat";
import { mediaScreens } from "@/store/slices/navigation";
import { DevicesPage, NetworkScreen } from "@/features/network";
import { UserSettingsScreen } from "@/features/first-run";
import { framed } from "@/features/frame";
import { MediaRoute } from "@/features/media";
import { AgentsPage, ModelsPage, RuntimesPage } from "@/features/models";
import { DeviceScreen } from "@/features/devices";
import { AccessSharingScreen, ApiKeysScreen, AppearanceScreen, FeedbackScreen, HardwareScreen, PlaygroundScreen, ToolsScreen } from "@/features/settings";
import { SessionScreen, SessionsScreen } from "@/features/sessions";

// Screen components by key; a settings page goes inside `framed(...)`, which places it in the
// Settings frame.

export const screens: Record<string, ComponentType> = {
  network: NetworkScreen,
  device: DeviceScreen,
  sessions: SessionsScreen,
  session: SessionScreen,
  chat: ChatScreen,
  ...Object.fromEntries(mediaScreens.map((key) => [key, MediaRoute])),
  models: framed(ModelsPage),
  agents: framed(AgentsPage),
  devices: framed(DevicesPage),
  runners: framed(RuntimesPage),
  settings: framed(UserSettingsScreen),
  apiKeys: framed(ApiKeysScreen),
  access: framed(AccessSharingScreen),
  hardware: framed(HardwareScreen),
  appearance: framed(AppearanceScreen),
  tools: framed(ToolsScreen),
  playground: framed(PlaygroundScreen),
  feedback: framed(FeedbackScreen),
};

/** The screen for a key; an unknown key shows nothing. */
export function ScreenRouter({ screen }: { screen: string }) {
  const Screen = Object.prototype.hasOwnProperty.call(screens, screen) ? screens[screen] : undefined;
  return Screen ? <Screen /> : null;
}
