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
    const script = list(a.state.generateScript) as ScriptedEvent[];
    keepGenerated(a, script);
    return sseReply(script);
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

// As the agent does, a run's files are kept as a stored generation, named by
// the folder of their artifact paths, newest first.
function keepGenerated(agent: FakeAgent, script: ScriptedEvent[]): void {
  const byGeneration = new Map<string, Json[]>();
  for (const [name, data] of script) {
    if (name !== "artifact") continue;
    const artifact = obj(data);
    const url = String(artifact.url ?? "");
    const identifier = url.split("/").at(-2) ?? "";
    const files = byGeneration.get(identifier) ?? [];
    files.push({ fileName: artifact.fileName ?? "", sizeBytes: artifact.sizeBytes ?? 0, mediaType: artifact.mediaType ?? "", url });
    byGeneration.set(identifier, files);
  }
  const known = new Set(list(agent.state.generations).map((g) => obj(g).identifier));
  const added = [...byGeneration]
    .filter(([identifier]) => identifier !== "" && !known.has(identifier))
    .map(([identifier, files]) => ({ identifier, modifiedUnix: Math.floor(Date.now() / 1000), files }));
  if (added.length > 0) agent.state.generations = [...added, ...list(agent.state.generations)];
}

function guessType(file: string): string {
  if (file.endsWith(".png")) return "image/png";
  if (file.endsWith(".mp4")) return "video/mp4";
  if (file.endsWith(".wav")) return "audio/wav";
  return "application/octet-stream";
}

export type { Json };
