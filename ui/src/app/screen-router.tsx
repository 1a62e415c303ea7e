import type { ComponentType } from "react";
import { mediaScreens } from "@/store/slices/navigation";
import { DevicesPage, NetworkScreen } from "@/features/network";
import { framed } from "@/features/frame";
import { lazyView } from "./lazy-view";

// Screen components by key; a settings page goes inside `framed(...)`, which places it in the
// Settings frame. The network screen is the first one shown, so it comes with the page; every
// other screen's code loads the first time it is opened, which keeps the start of the page light.
const firstRun = () => import("@/features/first-run");
const settings = () => import("@/features/settings");
const models = () => import("@/features/models");
const sessions = () => import("@/features/sessions");
const media = () => import("@/features/media");

/** A media screen shows the page of its own key, so the page before a switch never follows the
 *  store to the next key while that one's code loads. */
function mediaScreen(key: string): ComponentType {
  return lazyView(media, ({ MediaScreen }) => {
    const Screen = () => <MediaScreen screen={key} />;
    Screen.displayName = `MediaScreen(${key})`;
    return Screen;
  });
}

export const screens: Record<string, ComponentType> = {
  network: NetworkScreen,
  device: lazyView(() => import("@/features/devices"), (f) => f.DeviceScreen),
  sessions: lazyView(sessions, (f) => f.SessionsScreen),
  session: lazyView(sessions, (f) => f.SessionScreen),
  chat: lazyView(() => import("@/features/chat"), (f) => f.ChatScreen),
  ...Object.fromEntries(mediaScreens.map((key) => [key, mediaScreen(key)])),
  models: framed(lazyView(models, (f) => f.ModelsPage)),
  agents: framed(lazyView(models, (f) => f.AgentsPage)),
  devices: framed(DevicesPage),
  runners: framed(lazyView(models, (f) => f.RuntimesPage)),
  settings: framed(lazyView(firstRun, (f) => f.UserSettingsScreen)),
  apiKeys: framed(lazyView(settings, (f) => f.ApiKeysScreen)),
  access: framed(lazyView(settings, (f) => f.AccessSharingScreen)),
  hardware: framed(lazyView(settings, (f) => f.HardwareScreen)),
  appearance: framed(lazyView(settings, (f) => f.AppearanceScreen)),
  tools: framed(lazyView(settings, (f) => f.ToolsScreen)),
  playground: framed(lazyView(settings, (f) => f.PlaygroundScreen)),
  feedback: framed(lazyView(settings, (f) => f.FeedbackScreen)),
};

/** The screen for a key; an unknown key shows nothing. */
export function ScreenRouter({ screen }: { screen: string }) {
  const Screen = Object.prototype.hasOwnProperty.call(screens, screen) ? screens[screen] : undefined;
  return Screen ? <Screen /> : null;
}
