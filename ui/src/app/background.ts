// The page's background work that the bootstrap and the root start. It is light (the store, the
// agent client and the bridge), so it comes with the page's first script; the views the root
// places load after the first frame (./views).
export { startLiveFeeds, startUsageStats } from "@/features/frame";
export { installCrashCapture } from "@/problems";
export { startUpdater } from "@/features/updater";
