// A page of setup cards in their main states, for the browser screenshots.
import { createRoot } from "react-dom/client";
import type { ReactNode } from "react";
import "@/index.css";
import { emptyInventory, readDownloads, readRunner, readSetup } from "@/agent/api/local-models";
import { ModalitySetupCard, type Machine, type SetupCardModality } from "@/features/setup-card";
import { healthyImageRunner, setupJson } from "./fixtures";

const idle = async () => {};

function machine(parts: { downloads?: unknown; runners?: unknown[] }): Machine {
  return {
    setup: readSetup(setupJson()),
    downloads: readDownloads(parts.downloads ?? {}),
    runners: (parts.runners ?? []).map(readRunner),
    inventory: emptyInventory,
    chosenSetupModels: {},
    beginModalitySetup: idle,
    downloadModel: idle,
    cancelDownload: idle,
    dismissDownloads: idle,
    stopServing: idle,
    dismissSetup: idle,
    watchModalitySetup: idle,
  };
}

const image = machine({
  runners: [healthyImageRunner],
  downloads: {
    downloadJobs: [
      { modality: "image", model: "flux-schnell-q8", displayName: "FLUX.1 schnell", phase: "files", fileNames: ["flux1-schnell-q8_0.gguf", "ae.safetensors"] },
    ],
    models: [
      { modality: "image", fileName: "flux1-schnell-q8_0.gguf", state: "downloading", receivedBytes: 4_870_000_000, totalBytes: 12_100_000_000 },
      { modality: "image", fileName: "ae.safetensors", state: "queued", totalBytes: 335_000_000 },
    ],
  },
});
const video = machine({
  downloads: {
    setups: { video: { phase: "model", modelFileName: "wan2.1-t2v-1.3b-q8_0.gguf" } },
    models: [{ modality: "video", fileName: "wan2.1-t2v-1.3b-q8_0.gguf", state: "downloading", receivedBytes: 2_300_000_000, totalBytes: 8_200_000_000 }],
  },
});
const music = machine({});
const failed = machine({
  downloads: { setups: { voice: { phase: "failed", failureReason: "the voice engine did not start: port 39011 is taken" } } },
});

function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="section-card" style={{ marginBottom: 14 }}>
      <div style={{ fontSize: 14, fontWeight: 600, marginBottom: 12 }}>{title}</div>
      {children}
    </div>
  );
}

function Showcase({ cards }: { cards: [string, Machine, SetupCardModality, string][] }) {
  return (
    <div style={{ height: "100%", overflowY: "auto", padding: "24px 28px", display: "grid", gridTemplateColumns: "1fr 1fr", gap: 14, alignItems: "start" }}>
      {[cards.slice(0, 1), cards.slice(1)].map((column, index) => (
        <div key={index}>
          {column.map(([title, m, modality, unit]) => (
            <Card key={title} title={title}>
              <ModalitySetupCard machine={m} modality={modality} resultUnit={unit} />
            </Card>
          ))}
        </div>
      ))}
    </div>
  );
}

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <Showcase
      cards={[
        ["Image generation on this machine", image, "image", "/image"],
        ["Video generation on this machine", video, "video", "/clip"],
        ["Music generation on this machine", music, "music", "/song"],
        ["Voice on this machine", failed, "voice", "/sentence"],
      ]}
    />,
  );
}
