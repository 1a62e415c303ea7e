// Media generation, transcription and stored generations with their files.
import type { FakeAgent, Json, State } from "../server";
import { list, obj, sseReply, type ScriptedEvent } from "../sse";

export function defaults(): State {
  return {
    // Artifact path → the file's content: text, so that tests can read it back, or
    // {base64, type} for real media.
    artifactFiles: {
      "/api/artifacts/gen-1/image-0.png": "PNG-BYTES-0",
    },
    generateScript: [
      ["started", {}],
      ["artifact", { index: 0, mediaType: "image/png", fileName: "image-0.png", sizeBytes: 11, url: "/api/artifacts/gen-1/image-0.png" }],
    ],
    generateRequests: [],
    transcript: "hello from the microphone",
    artifactsDirectory: "/home/ada/.quillmar/artifacts",
    generations: [
      {
        identifier: "gen-1",
        modifiedUnix: 1_700_000_000,
        files: [{ fileName: "image-0.png", sizeBytes: 11, mediaType: "image/png", url: "/api/artifacts/gen-1/image-0.png" }],
      },
    ],
  };
}

export function register(agent: FakeAgent): void {
  agent.route("POST", "/api/generate", (req, a) => {
    a.state.generateRequests = [...list(a.state.generateRequests), obj(req.json)];
    return sseReply(list(a.state.generateScript) as ScriptedEvent[]);
  });
  agent.route("POST", "/api/transcribe", (req, a) => {
    if (obj(req.json).inputAudioBase64 === "") return { status: 400, json: { error: "no audio" } };
    return { json: { text: a.state.transcript } };
  });
  agent.route("GET", "/api/artifacts", (_req, a) => ({
    json: { directory: a.state.artifactsDirectory, generations: a.state.generations },
  }));
  agent.route("DELETE", "/api/artifacts/:id", (req, a) => {
    const before = list(a.state.generations);
    const after = before.filter((g) => obj(g).identifier !== req.params.id);
    if (after.length === before.length) return { status: 404, json: { error: "no such generation" } };
    a.state.generations = after;
    return { status: 204 };
  });
  agent.route("GET", "/api/artifacts/:id/:file", (req, a) => {
    const content = obj(a.state.artifactFiles)[req.path];
    const binary = obj(content);
    if (typeof binary.base64 === "string") {
      const type = typeof binary.type === "string" ? binary.type : guessType(req.params.file ?? "");
      return { chunks: [Buffer.from(binary.base64, "base64")], headers: { "Content-Type": type } };
    }
    if (typeof content !== "string") return { status: 404, text: "404 page not found" };
    return { text: content, headers: { "Content-Type": guessType(req.params.file ?? "") } };
  });
}

function guessType(file: string): string {
  if (file.endsWith(".png")) return "image/png";
  if (file.endsWith(".mp4")) return "video/mp4";
  if (file.endsWith(".wav")) return "audio/wav";
  return "application/octet-stream";
}

export type { Json };
