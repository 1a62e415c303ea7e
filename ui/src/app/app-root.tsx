import { useEffect, useSyncExternalStore } from "react";
import { useAppStore } from "@/store";
import { ConnectingVeil } from "@/look/connecting-veil";
import { chooseRootView } from "./root-view";
import { startLiveFeeds, startUpdater } from "./background";

type ViewsModule = typeof import("./views");

let backgroundStarted = false;
let paintMarked = false;
let views: ViewsModule | null = null;
let viewsLoading: Promise<ViewsModule> | null = null;
const viewsListeners = new Set<() => void>();

/** Loads the views once; a failed load is tried again by the next call. */
export function loadViews(): Promise<ViewsModule> {
  viewsLoading ??= import("./views").then(
    (module) => {
      views = module;
      for (const listener of viewsListeners) listener();
      return module;
    },
    (error: unknown) => {
      viewsLoading = null;
      throw error;
    },
  );
  return viewsLoading;
}

const loadViewsQuietly = () => void loadViews().catch(() => {});

function subscribeViews(listener: () => void): () => void {
  viewsListeners.add(listener);
  return () => viewsListeners.delete(listener);
}

const loadedViews = () => views;

/** Leaves a performance mark at the root's first frame, which the start-up benchmark reads, and
 *  then starts loading the views: the first frame holds the veil alone, and what it does not draw
 *  must not hold it back. */
function afterFirstPaint(): void {
  if (paintMarked || typeof requestAnimationFrame !== "function") {
    loadViewsQuietly();
    return;
  }
  paintMarked = true;
  requestAnimationFrame(() => {
    performance.mark("root-first-paint");
    setTimeout(loadViewsQuietly, 0);
  });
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

/** The root: the view for the agent's and the account's state, and the veil over it.
 *
 *  Its first render (the veil over an empty window) is also written out in index.html, which the
 *  page hydrates, so the window shows it before any script has run; the two must stay alike. */
export function AppRoot() {
  const agentReachable = useAppStore((s) => s.agentReachable);
  const status = useAppStore((s) => s.status);
  const loginPhase = useAppStore((s) => s.login.phase);
  const setupGuideActive = useAppStore((s) => s.setupGuideActive);
  const continueWithoutAccount = useAppStore((s) => s.continueWithoutAccount);
  const screen = useAppStore((s) => s.screen);
  const loaded = useSyncExternalStore(subscribeViews, loadedViews, loadedViews);

  useEffect(() => {
    afterFirstPaint();
    startBackgroundOnce();
  }, []);

  const view = chooseRootView({ agentReachable, status, loginPhase, setupGuideActive, continueWithoutAccount });
  useEffect(() => {
    if (view !== "none") loadViewsQuietly();
  }, [view]);

  const Views = view === "none" ? null : (loaded?.RootViews ?? null);
  // While the code of a view the root must show has not arrived, the veil stays over the window
  // instead of leaving it empty; it takes a few milliseconds, once per page life.
  const viewPending = view !== "none" && Views === null;
  return (
    <div className="relative h-full" data-view={view}>
      {Views ? <Views view={view} screen={screen} /> : null}
      <ConnectingVeil visible={(agentReachable && status === null) || viewPending} />
    </div>
  );
}
