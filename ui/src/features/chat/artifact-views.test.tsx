// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
// The shared player and the 3D view are the media work's; here only what the chat hands them counts.
const player = vi.hoisted(() => ({ key: null as string | null, played: [] as [string, string][], listeners: new Set<() => void>() }));
vi.mock("@/features/media-processing", async () => {
  const { useSyncExternalStore } = await import("react");
  const tell = () => player.listeners.forEach((listener) => listener());
  return {
    playAudio: (key: string, url: string) => {
      player.key = key;
      player.played.push([key, url]);
      tell();
    },
    stopAudio: () => {
      player.key = null;
      tell();
    },
    usePlayingKey: () =>
      useSyncExternalStore(
        (listener) => {
          player.listeners.add(listener);
          return () => player.listeners.delete(listener);
        },
        () => player.key,
      ),
    GlbModelViewer: ({ bytes }: { bytes: Blob }) => <div data-testid="glb-viewer">{bytes.size} bytes</div>,
  };
});

import { clearArtifactCache, readArtifact, type Artifact } from "@/agent/api/media";
import { mockAgent } from "@/agent/api/testing/mock-agent";
import { ArtifactViews, clipFrameMs } from "./artifact-views";

let objectUrls = 0;
beforeEach(() => {
  clearArtifactCache();
  player.key = null;
  player.played = [];
  objectUrls = 0;
  vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => `blob:object-${++objectUrls}` }));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const artifact = (fileName: string, mediaType: string, index = 0): Artifact =>
  readArtifact({ index, fileName, mediaType, sizeBytes: 2_400_000, url: `/api/artifacts/gen-9/${fileName}` });
const frames = (count: number) => Array.from({ length: count }, (_, i) => artifact(`frame-${i}.png`, "image/png", i));

/** Serves the bytes of the given artifacts, except the named ones; the bytes are the artifact's path. */
function files(artifacts: Artifact[], missing: string[] = []) {
  return mockAgent(
    Object.fromEntries(artifacts.filter((a) => !missing.includes(a.fileName)).map((a) => [`GET ${a.url}`, new Response(a.url)])),
  );
}

async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

const text = () => document.body.textContent ?? "";

describe("ArtifactViews", () => {
  it("plays five images of one call as a clip at sixteen frames a second, in the order of their index", async () => {
    const agent = files(frames(5));
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    // Handed over out of order: the clip sorts by index.
    render(<ArtifactViews artifacts={[...frames(5)].reverse()} />);
    expect(text()).toBe("loading the clip…");
    await settle();
    expect(agent.calls.map((c) => c.path.split("/").pop())).toEqual([0, 1, 2, 3, 4].map((i) => `frame-${i}.png`));
    const clip = screen.getByAltText("generated clip") as HTMLImageElement;
    expect(screen.getAllByRole("img")).toHaveLength(1);
    const shown: (string | null)[] = [];
    for (let i = 0; i < 6; i++) {
      shown.push(clip.getAttribute("src"));
      act(() => vi.advanceTimersByTime(clipFrameMs));
    }
    // Five frames, then round again to the first.
    expect(new Set(shown.slice(0, 5)).size).toBe(5);
    expect(shown[5]).toBe(shown[0]);

    // A click pauses the clip and another resumes it.
    fireEvent.click(clip);
    const paused = clip.getAttribute("src");
    act(() => vi.advanceTimersByTime(clipFrameMs * 3));
    expect(clip.getAttribute("src")).toBe(paused);
    fireEvent.click(clip);
    act(() => vi.advanceTimersByTime(clipFrameMs));
    expect(clip.getAttribute("src")).not.toBe(paused);
  });

  it("plays a clip from the frames that arrived, and keeps its placeholder when none did", async () => {
    files(frames(5), ["frame-2.png"]);
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const view = render(<ArtifactViews artifacts={frames(5)} />);
    await settle();
    const seen = new Set<string | null>();
    for (let i = 0; i < 8; i++) {
      seen.add(screen.getByAltText("generated clip").getAttribute("src"));
      act(() => vi.advanceTimersByTime(clipFrameMs));
    }
    expect(seen.size).toBe(4);
    vi.useRealTimers();
    view.unmount();

    files([]);
    clearArtifactCache();
    render(<ArtifactViews artifacts={frames(5)} />);
    await settle();
    expect(text()).toBe("loading the clip…");
  });

  it("draws each piece as what it is when the images are not all of one clip", async () => {
    const pieces = [
      ...frames(5),
      artifact("theme.mp3", "audio/mpeg"),
      artifact("walk.webm", "video/webm"),
      artifact("ROBOT.GLB", "application/octet-stream"),
      artifact("lost.png", "image/png"),
      artifact("notes.txt", "text/plain"),
    ];
    files(pieces, ["lost.png"]);
    render(<ArtifactViews artifacts={pieces} />);
    await settle();
    expect(screen.getAllByRole("img").map((img) => img.getAttribute("alt"))).toEqual([0, 1, 2, 3, 4].map((i) => `frame-${i}.png`));
    expect(screen.getByLabelText("walk.webm").tagName).toBe("VIDEO");
    expect(screen.getByTestId("glb-viewer").textContent).toBe("30 bytes");
    expect(text()).toContain("loading lost.png…");
    expect(text()).toContain("notes.txt · 2 MB");
    expect(screen.getByRole("button").textContent).toBe("▶ Playtheme.mp3 · 2 MB");
  });

  it("plays a sound through the page's one player under its address, and stops it on the next click", async () => {
    files([artifact("theme.mp3", "audio/mpeg")]);
    render(<ArtifactViews artifacts={[artifact("theme.mp3", "audio/mpeg")]} />);
    const button = screen.getByRole("button") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await settle();
    expect(button.disabled).toBe(false);
    fireEvent.click(button);
    expect(player.played).toEqual([["/api/artifacts/gen-9/theme.mp3", expect.stringMatching(/^blob:/)]]);
    expect(button.textContent).toMatch(/^◼ Stop/);
    fireEvent.click(button);
    expect(player.key).toBeNull();
    expect(button.textContent).toMatch(/^▶ Play/);
  });
});
