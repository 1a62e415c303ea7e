import type { ComponentType } from "react";
import { mediaScreens } from "@/store/slices/navigation";
import { DevicesPage, NetworkScreen } from "@/features/network";
import { NotBuiltYet } from "./not-built";

// Screen components by key. Later work replaces a placeholder with its screen;
// framed pages get their Settings frame from the navigation work.
function placeholder(name: string): ComponentType {
  const Screen = () => <NotBuiltYet name={name} />;
  Screen.displayName = `${name.replace(/\W/g, "")}Placeholder`;
  return Screen;
}

const mediaScreen = placeholder("Media");

export const screens: Record<string, ComponentType> = {
  network: NetworkScreen,
  device: placeholder("Device"),
  sessions: placeholder("Sessions"),
  session: placeholder("Session"),
  chat: placeholder("Chat"),
  ...Object.fromEntries(mediaScreens.map((key) => [key, mediaScreen])),
  models: placeholder("Models"),
  agents: placeholder("Agents"),
  devices: DevicesPage,
  runners: placeholder("Runtimes"),
  settings: placeholder("Settings"),
  apiKeys: placeholder("API keys"),
  access: placeholder("Access and sharing"),
  hardware: placeholder("Hardware"),
  appearance: placeholder("Appearance"),
  tools: placeholder("Tools"),
  playground: placeholder("Playground"),
  feedback: placeholder("Feedback"),
};

/** The screen for a key; an unknown key shows nothing. */
export function ScreenRouter({ screen }: { screen: string }) {
  const Screen = Object.prototype.hasOwnProperty.call(screens, screen) ? screens[screen] : undefined;
  return Screen ? <Screen /> : null;
}
