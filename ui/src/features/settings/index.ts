export { AccessSharingScreen } from "./access/access-screen";
export { PlaygroundScreen } from "./playground/playground-screen";
export { ToolsScreen } from "./tools/tools-screen";
