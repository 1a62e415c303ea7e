import { useEffect, useRef, useState } from "react";
import type { ViewerState } from "./glb-scene";

const faint = { color: "var(--text-faint)", fontSize: 12 } as const;

/** An interactive view of a binary glTF model; three.js is loaded on first use. */
export function GlbModelViewer({ bytes }: { bytes: Blob | Uint8Array }) {
  const box = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<ViewerState>("loading");

  useEffect(() => {
    const container = box.current;
    if (!container) return;
    let teardown: (() => void) | null = null;
    let live = true;
    setState("loading");
    import("./glb-scene").then(
      ({ showGlb }) => {
        if (!live) return;
        try {
          teardown = showGlb(container, bytes, (next) => {
            if (live) setState(next);
          });
        } catch {
          setState("failed");
        }
      },
      () => {
        if (live) setState("failed");
      },
    );
    return () => {
      live = false;
      teardown?.();
    };
  }, [bytes]);

  return (
    <div
      ref={box}
      className="no-select"
      data-viewer-state={state}
      style={{
        position: "relative",
        height: 320,
        borderRadius: 10,
        overflow: "hidden",
        border: "1px solid var(--border)",
        background: "var(--glb-backdrop)",
      }}
    >
      {state === "loading" && (
        <div style={{ ...faint, position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center" }}>
          rendering…
        </div>
      )}
      {state === "failed" && (
        <div
          style={{
            ...faint,
            position: "absolute",
            inset: 0,
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            textAlign: "center",
            padding: "0 24px",
          }}
        >
          this window could not read the model — save a copy and open it in a glTF viewer
        </div>
      )}
      {state === "ready" && (
        <div style={{ position: "absolute", right: 10, bottom: 8, fontSize: 11, color: "var(--text-faint)", pointerEvents: "none" }}>
          drag to turn · scroll to zoom
        </div>
      )}
    </div>
  );
}
