// The views and background work the root places; the root and the router only ever import
// them from this file.
export { FinishSignInScreen, OnboardingScreen, SetupGuideScreen, SignInScreen } from "@/features/first-run";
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
