// Fixtures shared by the media screens' tests.
import { readAgentStatus, readCapability, readNode, type Capability } from "@/agent/api/fleet";
import type { ArtifactFile } from "@/agent/api/media";
import { useAppStore } from "@/store";

export const kinds = {
  image: "CAPABILITY_KIND_IMAGE_GENERATION",
  video: "CAPABILITY_KIND_VIDEO_GENERATION",
  threeDimensional: "CAPABILITY_KIND_MODEL_3D_GENERATION",
  music: "CAPABILITY_KIND_MUSIC_GENERATION",
  voice: "CAPABILITY_KIND_TEXT_TO_SPEECH",
  transcription: "CAPABILITY_KIND_SPEECH_TO_TEXT",
} as const;

export function capability(kind: string, extra: Record<string, unknown> = {}): Capability {
  return readCapability({ node: "studio", identifier: "maker/model-one", kind, state: "serving", ...extra });
}

/** This device and a laptop, both reachable over the overlay, with the given capabilities. */
export function fleetWith(capabilities: Capability[]): void {
  useAppStore.setState({
    status: readAgentStatus({ enrolled: true, hostname: "studio", accountName: "ada" }),
    nodes: [readNode({ hostname: "studio", overlayAddress: "100.64.0.1" }), readNode({ hostname: "laptop", overlayAddress: "100.64.0.2" })],
  });
  useAppStore.getState().applyFleet(useAppStore.getState().nodes, capabilities);
}

export function artifactFile(fileName: string, mediaType: string, sizeBytes = 2048, index = 0): ArtifactFile {
  return {
    artifact: { index, mediaType, fileName, sizeBytes, url: `/api/artifacts/g/${fileName}` },
    blob: new Blob(["x"], { type: mediaType }),
    url: `blob:${fileName}`,
  };
}

export function sse(events: [string, unknown][]): Response {
  return new Response(events.map(([name, data]) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`).join(""), {
    headers: { "Content-Type": "text/event-stream" },
  });
}
