import { mediaScreens, type MediaScreen, type NavigationSlice } from "../state/navigation";
import type { SliceCreator } from "../types";

export { mediaScreens, type MediaScreen, type NavigationSlice };

export function isMediaScreen(screen: string): screen is MediaScreen {
  return (mediaScreens as readonly string[]).includes(screen);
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
