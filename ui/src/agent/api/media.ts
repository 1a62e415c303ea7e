import { useEffect, useEffectEvent, useState } from "react";
import { agentBaseUrl, agentDelete, agentFetch, agentGetJson, transcribeTimeout } from "../client";
import { apiPath } from "../path";
import { readList, readNumber, readObject, readText } from "../read";

export interface Artifact {
  index: number;
  mediaType: string;
  fileName: string;
  sizeBytes: number;
  url: string;
}

export interface ArtifactFile {
  artifact: Artifact;
  blob: Blob | null;
  /** An object URL of the bytes; empty while they have not arrived. */
  url: string;
}

export interface StoredGeneration {
  identifier: string;
  modifiedUnix: number;
  files: { fileName: string; sizeBytes: number; mediaType: string; url: string }[];
}

export interface Generations {
  directory: string;
  generations: StoredGeneration[];
}

export function readArtifact(value: unknown): Artifact {
  const o = readObject(value);
  return {
    index: readNumber(o.index),
    mediaType: readText(o.mediaType),
    fileName: readText(o.fileName),
    sizeBytes: readNumber(o.sizeBytes),
    url: readText(o.url),
  };
}

export function readGenerations(value: unknown): Generations {
  const o = readObject(value);
  return {
    directory: readText(o.directory),
    generations: readList(o.generations, (g) => {
      const x = readObject(g);
      return {
        identifier: readText(x.identifier),
        modifiedUnix: readNumber(x.modifiedUnix),
        files: readList(x.files, (f) => {
          const y = readObject(f);
          return {
            fileName: readText(y.fileName),
            sizeBytes: readNumber(y.sizeBytes),
            mediaType: readText(y.mediaType),
            url: readText(y.url),
          };
        }),
      };
    }),
  };
}

/**
 * The agent address of an artifact path. Only a plain absolute path on the
 * agent is accepted, so data from the agent can never point the page, or the
 * control token, at another host.
 */
export function artifactAddress(url: string): string {
  if (!url.startsWith("/") || url.startsWith("//") || url.includes("\\")) {
    throw new Error(`refusing the artifact address ${url}`);
  }
  const address = new URL(agentBaseUrl + url);
  if (address.origin !== agentBaseUrl) throw new Error(`refusing the artifact address ${url}`);
  return address.href;
}

const artifactBlobCache = new Map<string, Promise<ArtifactFile>>();

export function fetchArtifactBlob(artifact: Artifact): Promise<ArtifactFile> {
  const cached = artifactBlobCache.get(artifact.url);
  if (cached) return cached;
  const load = (async () => {
    const response = await agentFetch(artifactAddress(artifact.url), { method: "GET" });
    if (response.status < 200 || response.status > 299) {
      throw new Error(`agent answered ${response.status} on ${artifact.url}`);
    }
    const blob = await response.blob();
    return { artifact, blob, url: URL.createObjectURL(blob) };
  })();
  artifactBlobCache.set(artifact.url, load);
  load.catch(() => {
    if (artifactBlobCache.get(artifact.url) === load) artifactBlobCache.delete(artifact.url);
  });
  return load;
}

/** Empties the artifact cache; only tests need this. */
export function clearArtifactCache(): void {
  artifactBlobCache.clear();
}

export function useArtifactBlob(artifact: Artifact | null): ArtifactFile | null {
  const [loaded, setLoaded] = useState<ArtifactFile | null>(null);
  const url = artifact?.url ?? "";
  // The artifact is identified by its address alone: a new object for the same address loads nothing.
  const currentArtifact = useEffectEvent(() => artifact);
  useEffect(() => {
    const wanted = currentArtifact();
    if (!wanted || url === "") return;
    let live = true;
    fetchArtifactBlob(wanted).then(
      (file) => {
        if (live) setLoaded(file);
      },
      () => {
        if (live) setLoaded(null);
      },
    );
    return () => {
      live = false;
    };
  }, [url]);
  return url !== "" && loaded?.artifact.url === url ? loaded : null;
}

export async function fetchGenerations(): Promise<Generations> {
  return readGenerations(await agentGetJson("/api/artifacts"));
}

export async function deleteGenerationRequest(identifier: string): Promise<void> {
  await agentDelete(apiPath`/api/artifacts/${identifier}`);
}

export interface TranscribeRequest {
  node: string;
  nodeAddress: string;
  capability: string;
  inputAudioBase64: string;
  inputAudioMediaType: string;
}

export async function transcribeRequest(body: TranscribeRequest): Promise<string> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), transcribeTimeout);
  try {
    const response = await agentFetch(agentBaseUrl + "/api/transcribe", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      signal: controller.signal,
    });
    const text = await response.text();
    let parsed: unknown = null;
    try {
      parsed = text === "" ? null : JSON.parse(text);
    } catch {
      parsed = null;
    }
    if (response.status < 200 || response.status > 299) {
      const error = readText(readObject(parsed).error);
      throw new Error(error !== "" ? error : `the agent answered ${response.status}`);
    }
    return readText(readObject(parsed).text);
  } finally {
    clearTimeout(timer);
  }
}
