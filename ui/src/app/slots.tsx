// Views that later work builds. Each stands in until its own module replaces
// the entry here; the root and the router only ever import from this file.
import { NotBuiltYet } from "./not-built";

export { FinishSignInScreen, OnboardingScreen, SetupGuideScreen, SignInScreen } from "@/features/first-run";

export function AgentUnreachableScreen() {
  return <NotBuiltYet name="Agent unreachable" />;
}
export function RelayUsageBar() {
  return null;
}
export function GpuStatusBar() {
  return null;
}
export { ScreenErrorBoundary, installCrashCapture } from "@/problems";
export { AppSidebar } from "@/features/frame";
export { startUpdater } from "@/features/updater";

/** Background work started by the bootstrap; later work replaces these. */
export function startUsageStats(): void {}
