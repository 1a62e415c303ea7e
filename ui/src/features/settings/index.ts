export { AccessSharingScreen } from "./access/access-screen";
export { ApiKeysScreen } from "./api-keys/api-keys-screen";
export { AppearanceScreen } from "./hardware/appearance-screen";
export { FeedbackScreen } from "./feedback/feedback-screen";
export { HardwareScreen } from "./hardware/hardware-screen";
export { PlaygroundScreen } from "./playground/playground-screen";
export { ToolsScreen } from "./tools/tools-screen";
