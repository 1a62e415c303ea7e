// Views that later work builds. Each stands in until its own module replaces
// the entry here; the root and the router only ever import from this file.
import { NotBuiltYet } from "./not-built";

export function AgentUnreachableScreen() {
  return <NotBuiltYet name="Agent unreachable" />;
}
export function SignInScreen() {
  return <NotBuiltYet name="Sign in" />;
}
export function OnboardingScreen() {
  return <NotBuiltYet name="Onboarding" />;
}
export function SetupGuideScreen() {
  return <NotBuiltYet name="Setup guide" />;
}
export function FinishSignInScreen() {
  return <NotBuiltYet name="Finish signing in" />;
}
export function RelayUsageBar() {
  return null;
}
export function GpuStatusBar() {
  return null;
}
export { ScreenErrorBoundary, installCrashCapture } from "@/problems";
export { InterimSidebar as AppSidebar } from "./interim-sidebar";

/** Background work started by the bootstrap; later work replaces these. */
export function startUsageStats(): void {}
export function startUpdater(): void {}
