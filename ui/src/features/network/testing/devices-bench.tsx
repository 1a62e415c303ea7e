// Test support only, never shipped: the Network screen (map or list) over a fleet of a given size,
// opened and left on demand, for the page benchmark in bench/page.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import "@/index.css";
import { readCapability, readNode } from "@/agent/api/fleet";
import { readDirectoryModel, readModelDirectory } from "@/agent/api/catalog";
import { TooltipProvider } from "@/kit";
import { useAppStore } from "@/store";
import { DevicesPage, NetworkScreen } from "../network-screen";

declare global {
  interface Window {
    networkBench: {
      /** Fills the store with `count` devices, a few models each. */
      load(count: number): void;
      /** Opens the map or the list and answers the milliseconds until it is drawn and laid out. */
      open(view: "map" | "list"): number;
      /** Leaves the screen. */
      close(): void;
    };
  }
}

const nothing = async () => {};
let root: Root | null = null;

window.networkBench = {
  load(count) {
    const hosts = Array.from({ length: count }, (_, i) => `device-${String(i).padStart(5, "0")}.lab.example`);
    useAppStore.setState({
      // The screen refreshes on mount; here the fleet stays as loaded.
      refresh: nothing,
      loadModels: nothing,
      nodes: hosts.map((hostname, i) =>
        readNode({ hostname, online: i % 4 !== 3, thisDevice: i === 0, daemonVersion: "2.17.5", badge: i % 10 === 0 ? "Lab" : "", overlayAddress: `100.64.${i >> 8}.${i & 255}` }),
      ),
      capabilities: hosts.flatMap((node, i) => [
        readCapability({ node, identifier: `library/qwen3:${i % 4}b`, modality: "chat", state: "serving" }),
        readCapability({ node, identifier: "flux-schnell", modality: "image", state: i % 3 === 0 ? "serving" : "installed" }),
      ]),
      modelDirectory: readModelDirectory({
        models: hosts.map((node, i) => readDirectoryModel({ name: `d${i}`, node, model: `lmstudio/gemma-3-${i % 5}`, state: "serving", runtimeDisplayName: "LM Studio" })),
      }),
    });
  },
  open(view) {
    localStorage.setItem("quillmar.network.view", view);
    const start = performance.now();
    root = createRoot(document.getElementById("root")!);
    flushSync(() => root!.render(<TooltipProvider>{view === "map" ? <NetworkScreen /> : <DevicesPage />}</TooltipProvider>));
    document.body.getBoundingClientRect();
    return performance.now() - start;
  },
  close() {
    root?.unmount();
    root = null;
  },
};
