import type { AgentStatus } from "@/agent/api/fleet";

export const mediaScreens = [
  "templates",
  "image",
  "video",
  "threeDimensional",
  "music",
  "voice",
  "speechToText",
  "gallery",
] as const;

export type MediaScreen = (typeof mediaScreens)[number];

export interface NavigationSlice {
  agentReachable: boolean;
  status: AgentStatus | null;
  screen: string;
  studioScreen: MediaScreen;
  settingsTab: string;
  devicesTab: string;
  selectedDevice: string;
  startupSettled: boolean;
  setScreen(screen: string): void;
  openSettings(tab: string): void;
  openDevices(tab: string): void;
  openDevice(host: string): void;
  reportReachability(reachable: boolean): void;
  markStartupSettled(reachable: boolean): void;
}
