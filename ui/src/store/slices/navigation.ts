import type { AgentStatus } from "@/agent/api/fleet";
import type { SliceCreator } from "../types";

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

export function isMediaScreen(screen: string): screen is MediaScreen {
  return (mediaScreens as readonly string[]).includes(screen);
}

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

function settingsScreenFor(tab: string): string {
  if (tab === "keys") return "apiKeys";
  if (tab === "problems") return "feedback";
  return "settings";
}

function devicesScreenFor(tab: string): string {
  switch (tab) {
    case "access":
    case "sharing":
      return "access";
    case "hardware":
      return "hardware";
    case "runtimes":
      return "runners";
    default:
      return "devices";
  }
}

export const createNavigationSlice: SliceCreator<NavigationSlice> = (set, get) => ({
  agentReachable: true,
  status: null,
  screen: "network",
  studioScreen: "templates",
  settingsTab: "account",
  devicesTab: "access",
  selectedDevice: "",
  startupSettled: false,
  setScreen(screen) {
    if (isMediaScreen(screen)) set({ screen, studioScreen: screen });
    else set({ screen });
  },
  openSettings(tab) {
    set({ settingsTab: tab, screen: settingsScreenFor(tab) });
  },
  openDevices(tab) {
    set({ devicesTab: tab, screen: devicesScreenFor(tab) });
  },
  openDevice(host) {
    set({ screen: "device", selectedDevice: host });
  },
  reportReachability(reachable) {
    if (reachable) set({ agentReachable: true });
    else if (get().startupSettled) set({ agentReachable: false });
  },
  markStartupSettled(reachable) {
    set({ startupSettled: true, agentReachable: reachable });
  },
});
