// A screen that fails while rendering, inside its error boundary, for the browser screenshots.
import { createRoot } from "react-dom/client";
import "@/index.css";
import { ScreenErrorBoundary } from "../ScreenErrorBoundary";

function UsageChart(): never {
  throw new TypeError("Cannot read properties of undefined (reading 'series') at the third bar of the weekly usage chart");
}

createRoot(document.getElementById("root")!).render(
  <main style={{ height: "100vh", overflow: "auto" }}>
    <ScreenErrorBoundary screen="usage">
      <UsageChart />
    </ScreenErrorBoundary>
  </main>,
);
