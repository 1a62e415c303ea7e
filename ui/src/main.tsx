import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import "./store";
import { installCrashCapture, startUsageStats } from "./app/slots";
import { AppRoot } from "./app/app-root";

// The order matters: crash capture must be in place before anything else can fail.
installCrashCapture();
startUsageStats();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
