// The page's script: the store, crash capture, usage statistics and the root, in that order.
import "./start-mark";
import { StrictMode } from "react";
import { hydrateRoot } from "react-dom/client";
import "@/store";
import { installCrashCapture, startUsageStats } from "./background";
import { AppRoot } from "./app-root";

// The order matters: crash capture must be in place before anything else can fail.
installCrashCapture();
startUsageStats();

const root = document.getElementById("root");
if (root) {
  performance.mark("page-render");
  // index.html holds the root's first render already (the veil), drawn before this script ran;
  // React takes that markup over instead of drawing it again, so the veil neither flickers nor
  // restarts its animation. Should the two ever differ, React draws the root afresh: that is
  // worth a warning, not a problem report.
  hydrateRoot(
    root,
    <StrictMode>
      <AppRoot />
    </StrictMode>,
    { onRecoverableError: (error) => console.warn("the root's first render differs from index.html", error) },
  );
}
