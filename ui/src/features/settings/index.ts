export { AccessSharingScreen } from "./access/access-screen";
export { ToolsScreen } from "./tools/tools-screen";
