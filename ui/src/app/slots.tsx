// The views and background work the root places; the root and the router only ever import
// them from this file.
import { lazyView } from "./lazy-view";

export {
  AgentUnreachableScreen,
  AppSidebar,
  GpuStatusBar,
  RelayUsageBar,
  startLiveFeeds,
  startUsageStats,
} from "@/features/frame";
export { ScreenErrorBoundary, installCrashCapture } from "@/problems";
export { startUpdater } from "@/features/updater";

// Signing in and setting up are seen once on a device: their code loads only when they show.
const firstRun = () => import("@/features/first-run");
export const SignInScreen = lazyView(firstRun, (f) => f.SignInScreen);
export const FinishSignInScreen = lazyView(firstRun, (f) => f.FinishSignInScreen);
export const OnboardingScreen = lazyView(firstRun, (f) => f.OnboardingScreen);
export const SetupGuideScreen = lazyView(firstRun, (f) => f.SetupGuideScreen);
