// Desktop notifications through the page's Notification, which the shell routes to the desktop.
import { invoke } from "./core";

export async function notificationPermissionGranted(): Promise<boolean> {
  if (window.Notification.permission !== "default") return window.Notification.permission === "granted";
  return (await invoke<boolean | null>("plugin:notification|is_permission_granted")) === true;
}

export function requestNotificationPermission(): Promise<NotificationPermission> {
  return window.Notification.requestPermission();
}

export function sendNotification(options: string | ({ title: string } & NotificationOptions)): void {
  if (typeof options === "string") new window.Notification(options);
  else new window.Notification(options.title, options);
}
