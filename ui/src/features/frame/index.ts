export { AppSidebar } from "./app-sidebar";
export { DeleteSessionDialog } from "./sessions-list";
export { SettingsFrame, framed } from "./settings-frame";
export { chatTitle } from "./chat-list";
export { sectionOfScreen, settingsPages, type Section } from "./sections";
export { AgentUnreachableScreen } from "./unreachable-screen";
export { GpuStatusBar, Meter, RelayUsageBar, StatusCell } from "./status-bars";
export { startLiveFeeds } from "./background/live-feeds";
export { startUsageStats } from "./background/usage-stats";
