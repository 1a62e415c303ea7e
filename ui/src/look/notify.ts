import { insideNativeShell } from "@/bridge";

export function windowFocused(): boolean {
  return document.visibilityState === "visible" && document.hasFocus();
}

/** Shows a desktop notification inside the shell; every failure is ignored. */
export async function showDesktopNotification(title: string, body: string): Promise<void> {
  if (!insideNativeShell() || typeof Notification === "undefined") return;
  try {
    let granted = Notification.permission === "granted";
    if (!granted) granted = (await Notification.requestPermission()) === "granted";
    if (granted) new Notification(title, { body });
  } catch {
    // Notifications are a courtesy; nothing depends on them.
  }
}

export function notifyIfUnfocused(title: string, body: string): void {
  if (!windowFocused()) void showDesktopNotification(title, body);
}
