import { insideNativeShell } from "@/bridge";

export function windowFocused(): boolean {
  return document.visibilityState === "visible" && document.hasFocus();
}

/** Shows a desktop notification inside the shell; answers whether one was shown. Every failure
 *  is ignored. */
export async function showDesktopNotification(title: string, body: string): Promise<boolean> {
  if (!insideNativeShell() || typeof Notification === "undefined") return false;
  try {
    let granted = Notification.permission === "granted";
    if (!granted) granted = (await Notification.requestPermission()) === "granted";
    if (!granted) return false;
    new Notification(title, { body });
    return true;
  } catch {
    // Notifications are a courtesy; nothing depends on them.
    return false;
  }
}

export function notifyIfUnfocused(title: string, body: string): void {
  if (!windowFocused()) void showDesktopNotification(title, body);
}
