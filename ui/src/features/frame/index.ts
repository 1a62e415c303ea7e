export { AppSidebar } from "./app-sidebar";
export { SettingsFrame, framed } from "./settings-frame";
export { chatTitle } from "./chat-list";
export { sectionOfScreen, settingsPages, type Section } from "./sections";
