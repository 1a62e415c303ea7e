// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Generation times are local; the expectations below are written for UTC.
vi.stubEnv("TZ", "UTC");
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

const saved = vi.hoisted(() => ({ outcome: "saved" as string | null, calls: [] as [string, Blob][] }));
vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", async (original) => ({
  ...(await original<typeof import("@/features/files")>()),
  saveFile: vi.fn(async (name: string, blob: Blob) => {
    saved.calls.push([name, blob]);
    return saved.outcome;
  }),
}));
vi.mock("@/features/media-processing", async (original) => ({
  ...(await original<typeof import("@/features/media-processing")>()),
  GlbModelViewer: () => <div data-testid="glb-viewer" />,
}));

import { clearArtifactCache } from "@/agent/api/media";
import { resetControlToken } from "@/agent/client";
import { json, mockAgent } from "@/agent/api/testing/mock-agent";
import { resetAppStore } from "@/store";
import { MediaScreen } from "./media-screen";
import { fileKindLabel, formatGenerationTime, previewable } from "./gallery";

const file = (fileName: string, mediaType: string, sizeBytes = 1000, generation = "gen-1") => ({
  fileName,
  mediaType,
  sizeBytes,
  url: `/api/artifacts/${generation}/${fileName}`,
});

const listing = {
  directory: "/home/ada/.quillmar/artifacts",
  generations: [
    { identifier: "gen-1", modifiedUnix: 1_700_000_000, files: [file("voice.wav", "audio/wav", 400_000), file("cover.png", "image/png", 600_000)] },
    { identifier: "gen-2", modifiedUnix: 1_700_100_000, files: [file("model.glb", "model/gltf-binary", 1000, "gen-2"), file("other.glb", "application/octet-stream", 1000, "gen-2")] },
  ],
};

beforeEach(() => {
  resetAppStore();
  resetControlToken();
  clearArtifactCache();
  saved.outcome = "saved";
  saved.calls = [];
  vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: (b: Blob) => `blob:${b.size}` }));
});
afterEach(cleanup);

const showGallery = () => render(<MediaScreen screen="gallery" />);

describe("gallery helpers", () => {
  it("writes a time in local time, days unpadded", () => {
    expect(formatGenerationTime(0)).toBe("1 January 1970 · 00:00");
    expect(formatGenerationTime(1_700_000_000)).toBe("14 November 2023 · 22:13");
  });

  it.each([
    ["model/gltf-binary", "3D", true],
    ["image/webp", "Image", true],
    ["audio/wav", "Audio", false],
    ["video/mp4", "Video", true],
    ["application/octet-stream", "File", false],
  ])("%s is %s, previewable %s", (mediaType, label, canPreview) => {
    expect(fileKindLabel(mediaType)).toBe(label);
    expect(previewable({ mediaType })).toBe(canPreview);
  });
});

describe("GalleryPane", () => {
  it("says nothing is stored yet, without a folder button for an empty directory", async () => {
    mockAgent({ "GET /api/artifacts": { directory: "", generations: [] } });
    showGallery();
    expect(screen.getByRole("heading", { name: "Gallery" })).toBeTruthy();
    await screen.findByText("Nothing stored yet");
    expect(screen.getByText("Everything you generate — images, clips, songs, speech, 3D models — lands here to browse again later.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Open the folder" })).toBeNull();
  });

  it("lists generations with their totals and files, and a failed refresh keeps the list", async () => {
    const agent = mockAgent({ "GET /api/artifacts": listing });
    showGallery();
    await screen.findByText("4 files · 1 MB");
    expect(screen.getByRole("button", { name: "Open the folder" })).toBeTruthy();
    const first = screen.getByRole("region", { name: "gen-1" });
    expect(within(first).getByText("14 November 2023 · 22:13")).toBeTruthy();
    expect(within(first).getByText("Audio")).toBeTruthy();
    expect(within(first).getByText("Image")).toBeTruthy();
    expect(within(first).getAllByRole("button", { name: "View" })).toHaveLength(1);
    expect(within(first).getAllByRole("button", { name: "Play" })).toHaveLength(1);
    const second = screen.getByRole("region", { name: "gen-2" });
    expect(within(second).getByText("3D")).toBeTruthy();
    expect(within(second).getByText("File")).toBeTruthy();

    agent.route("GET /api/artifacts", json({ error: "" }, 500));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "refresh" })));
    expect(screen.getByRole("alert").textContent).toMatch(/500/);
    expect(screen.getByRole("region", { name: "gen-1" })).toBeTruthy();
  });

  it("deletes a generation at once, without asking", async () => {
    const agent = mockAgent({ "GET /api/artifacts": listing, "DELETE /api/artifacts/gen-1": new Response(null, { status: 204 }) });
    showGallery();
    const first = await screen.findByRole("region", { name: "gen-1" });
    await act(async () => fireEvent.click(within(first).getByRole("button", { name: "Delete" })));
    expect(agent.paths()).toContain("DELETE /api/artifacts/gen-1");
    expect(screen.queryByRole("region", { name: "gen-1" })).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens one preview per card, fetched once, and toggles it closed", async () => {
    const agent = mockAgent({
      "GET /api/artifacts": listing,
      "GET /api/artifacts/gen-2/model.glb": new Response("glTF"),
      "GET /api/artifacts/gen-1/cover.png": new Response("PNG"),
    });
    showGallery();
    const second = await screen.findByRole("region", { name: "gen-2" });
    fireEvent.click(within(second).getByText("model.glb"));
    await within(second).findByTestId("glb-viewer");
    expect(within(second).getByRole("button", { name: "Hide" })).toBeTruthy();
    fireEvent.click(within(second).getByRole("button", { name: "Hide" }));
    expect(within(second).queryByTestId("glb-viewer")).toBeNull();
    fireEvent.click(within(second).getByRole("button", { name: "View" }));
    await within(second).findByTestId("glb-viewer");
    expect(agent.calls.filter((c) => c.path === "/api/artifacts/gen-2/model.glb")).toHaveLength(1);
    // "other.glb" is not stored as a model and offers no preview.
    fireEvent.click(within(second).getByText("other.glb"));
    expect(within(second).getAllByRole("button", { name: "Hide" })).toHaveLength(1);

    const first = screen.getByRole("region", { name: "gen-1" });
    fireEvent.click(within(first).getByRole("button", { name: "View" }));
    expect(await within(first).findByRole("img", { name: "cover.png" })).toBeTruthy();
  });

  it.each([
    ["saved", "saved"],
    [null, null],
    ["the folder is read-only", "the folder is read-only"],
  ])("saves a copy (answer %s)", async (outcome, note) => {
    saved.outcome = outcome;
    mockAgent({ "GET /api/artifacts": listing, "GET /api/artifacts/gen-1/voice.wav": new Response("RIFF") });
    showGallery();
    const first = await screen.findByRole("region", { name: "gen-1" });
    await act(async () => fireEvent.click(within(first).getAllByRole("button", { name: "Save a copy…" })[0]!));
    expect(saved.calls.map(([name, blob]) => [name, blob.size])).toEqual([["voice.wav", 4]]);
    if (note) expect(within(first).getByText(note)).toBeTruthy();
    else expect(within(first).queryByText("saved")).toBeNull();
  });

  it("notes a copy that cannot be fetched", async () => {
    mockAgent({ "GET /api/artifacts": listing });
    showGallery();
    const first = await screen.findByRole("region", { name: "gen-1" });
    await act(async () => fireEvent.click(within(first).getAllByRole("button", { name: "Save a copy…" })[1]!));
    expect(within(first).getByText("agent answered 404 on /api/artifacts/gen-1/cover.png")).toBeTruthy();
    expect(saved.calls).toEqual([]);
  });

  describe("playing a stored sound", () => {
    const made: string[] = [];
    class FakeAudio extends EventTarget {
      constructor(readonly src: string) {
        super();
        made.push(src);
      }
      play() {
        return Promise.resolve();
      }
      pause() {}
    }
    const sounds = {
      directory: "",
      generations: [{ identifier: "gen-3", modifiedUnix: 0, files: [file("slow.wav", "audio/wav", 10, "gen-3"), file("quick.wav", "audio/wav", 20, "gen-3")] }],
    };

    beforeEach(() => {
      made.length = 0;
      vi.stubGlobal("Audio", FakeAudio);
    });
    afterEach(async () => {
      const { stopAudio } = await import("@/features/media-processing");
      act(() => stopAudio());
    });

    it("never plays a slow fetch over a Play that came after it, nor after the gallery closed", async () => {
      let slow: (r: Response) => void = () => {};
      mockAgent({
        "GET /api/artifacts": sounds,
        "GET /api/artifacts/gen-3/slow.wav": () => new Promise<Response>((done) => (slow = done)),
        "GET /api/artifacts/gen-3/quick.wav": new Response("RIFF-quick"),
      });
      const view = showGallery();
      const card = await screen.findByRole("region", { name: "gen-3" });
      const [playSlow, playQuick] = within(card).getAllByRole("button", { name: "Play" });
      await act(async () => fireEvent.click(playSlow!));
      await act(async () => fireEvent.click(playQuick!));
      expect(made).toEqual(["blob:10"]);
      expect(within(card).getByRole("button", { name: "Stop" })).toBeTruthy();
      await act(async () => slow(new Response("RIFF-slow-bytes")));
      expect(made).toEqual(["blob:10"]);

      // Asked for again, then the gallery is left before the bytes arrive.
      clearArtifactCache();
      await act(async () => fireEvent.click(within(card).getAllByRole("button", { name: "Play" })[0]!));
      view.unmount();
      await act(async () => slow(new Response("RIFF-slow-bytes")));
      expect(made).toEqual(["blob:10"]);
    });
  });
});
