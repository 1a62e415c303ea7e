// The views the root places; only ./views (loaded after the page's first frame) and the router
// import them, always from this file.
import { lazyView } from "./lazy-view";

export { AgentUnreachableScreen, AppSidebar, GpuStatusBar, RelayUsageBar } from "@/features/frame";
export { ScreenErrorBoundary } from "@/problems";

// Signing in and setting up are seen once on a device: their code loads only when they show.
const firstRun = () => import("@/features/first-run");
export const SignInScreen = lazyView(firstRun, (f) => f.SignInScreen);
export const FinishSignInScreen = lazyView(firstRun, (f) => f.FinishSignInScreen);
export const OnboardingScreen = lazyView(firstRun, (f) => f.OnboardingScreen);
export const SetupGuideScreen = lazyView(firstRun, (f) => f.SetupGuideScreen);
