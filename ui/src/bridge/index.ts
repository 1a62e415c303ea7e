// The page's way to the native side. Everything that needs the shell checks
// `insideNativeShell()` first; outside the shell these calls are never made.
export {
  BRIDGE_GLOBAL,
  BridgeChannel,
  NativeResource,
  TO_IPC_KEY,
  insideNativeShell,
  invoke,
  type InvokeOptions,
} from "./core";
export * from "./plugins";
export { notificationPermissionGranted, requestNotificationPermission, sendNotification } from "./notifications";
export { pluginFetch } from "./http";
