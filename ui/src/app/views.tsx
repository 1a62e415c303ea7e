// Every full-window view of the root with its frame: the main layout with the sidebar, the screen
// router and the bars, and the views before it. This module and what it imports load after the
// page's first frame, which the root draws with the veil alone.
import { Suspense, useDeferredValue } from "react";
import { TooltipProvider } from "@/kit/tooltip";
import type { RootView } from "./root-view";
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
} from "./slots";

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

/** The view the root chose, inside the tooltip provider every view stands in. */
export function RootViews({ view, screen }: { view: RootView; screen: string }) {
  return (
    <TooltipProvider>
      <Suspense fallback={null}>
        <View view={view} screen={screen} />
      </Suspense>
    </TooltipProvider>
  );
}
