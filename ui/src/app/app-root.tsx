import { Suspense, useDeferredValue, useEffect } from "react";
import { useAppStore } from "@/store";
import { ConnectingVeil } from "@/look/connecting-veil";
import { TooltipProvider } from "@/kit/tooltip";
import { chooseRootView, type RootView } from "./root-view";
import { ScreenRouter } from "./screen-router";
import {
  AgentUnreachableScreen,
  AppSidebar,
  FinishSignInScreen,
  GpuStatusBar,
  OnboardingScreen,
  RelayUsageBar,
  ScreenErrorBoundary,
  SetupGuideScreen,
  SignInScreen,
  startLiveFeeds,
  startUpdater,
} from "./slots";

let backgroundStarted = false;
let paintMarked = false;

/** Leaves a performance mark at the root's first frame; the start-up benchmark reads it. */
function markFirstPaint(): void {
  if (paintMarked || typeof requestAnimationFrame !== "function") return;
  paintMarked = true;
  requestAnimationFrame(() => performance.mark("root-first-paint"));
}

/** Starts the feeds and the updater once per page life, however often the root mounts. */
export function startBackgroundOnce(feeds: () => void = startLiveFeeds, updater: () => void = startUpdater): void {
  if (backgroundStarted) return;
  backgroundStarted = true;
  feeds();
  updater();
}

export function resetBackgroundForTests(): void {
  backgroundStarted = false;
}

function MainLayout({ screen }: { screen: string }) {
  // A screen whose code has not loaded yet is rendered in the background while the screen
  // before it stays up, so switching never flashes an empty area.
  const shown = useDeferredValue(screen);
  return (
    <div className="flex h-full flex-col">
      <div className="flex min-h-0 flex-1">
        <AppSidebar />
        <main className="flex min-h-0 min-w-0 flex-1 flex-col" data-screen={shown}>
          <Suspense fallback={null}>
            <ScreenErrorBoundary key={shown} screen={shown}>
              <ScreenRouter screen={shown} />
            </ScreenErrorBoundary>
          </Suspense>
        </main>
      </div>
      <RelayUsageBar />
      <GpuStatusBar />
    </div>
  );
}

function View({ view, screen }: { view: RootView; screen: string }) {
  switch (view) {
    case "unreachable":
      return <AgentUnreachableScreen />;
    case "none":
      return null;
    case "signIn":
      return <SignInScreen />;
    case "onboarding":
      return <OnboardingScreen />;
    case "setupGuide":
      return <SetupGuideScreen />;
    case "finishSignIn":
      return <FinishSignInScreen />;
    case "main":
      return <MainLayout screen={screen} />;
  }
}

export function AppRoot() {
  const agentReachable = useAppStore((s) => s.agentReachable);
  const status = useAppStore((s) => s.status);
  const loginPhase = useAppStore((s) => s.login.phase);
  const setupGuideActive = useAppStore((s) => s.setupGuideActive);
  const continueWithoutAccount = useAppStore((s) => s.continueWithoutAccount);
  const screen = useAppStore((s) => s.screen);

  useEffect(() => {
    markFirstPaint();
    startBackgroundOnce();
  }, []);

  const view = chooseRootView({ agentReachable, status, loginPhase, setupGuideActive, continueWithoutAccount });
  return (
    <TooltipProvider>
      <div className="relative h-full" data-view={view}>
        <Suspense fallback={null}>
          <View view={view} screen={screen} />
        </Suspense>
        <ConnectingVeil visible={agentReachable && status === null} />
      </div>
    </TooltipProvider>
  );
}
