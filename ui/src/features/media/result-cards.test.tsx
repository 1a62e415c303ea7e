// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));

import { stopAudio } from "@/features/media-processing";
import { ClipResultCard } from "./clip-result-card";
import { ImageResultCard, SpeechResultCard, TrackResultCard, TranscriptionCard } from "./result-cards";
import { artifactFile } from "./test-support";

beforeEach(() => {
  vi.stubGlobal(
    "Audio",
    class {
      addEventListener() {}
      play() {
        return Promise.resolve();
      }
      pause() {}
    },
  );
});
afterEach(() => {
  act(() => stopAudio());
  cleanup();
  vi.useRealTimers();
});

describe("ImageResultCard", () => {
  it("says so when this window cannot show the image, and still offers a copy", () => {
    render(<ImageResultCard generated={{ prompt: "a fox", file: artifactFile("fox.avif", "image/avif", 1_500_000) }} />);
    fireEvent.error(screen.getByRole("img", { name: "a fox" }));
    expect(screen.getByText("image/avif — saved, but this window cannot display it")).toBeTruthy();
    expect(screen.getByText("fox.avif · 2 MB")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Save a copy…" })).toBeTruthy();
  });
});

describe("ClipResultCard", () => {
  const frames = (names: string[]) => ({ prompt: "a wave", files: names.map((n, i) => artifactFile(n, "image/png", 1000, i)) });
  const shown = () => (screen.getByRole("img", { name: "a wave" }) as HTMLImageElement).getAttribute("src");

  it("plays frames at sixteen a second, wrapping round, and a click pauses with a mark", () => {
    vi.useFakeTimers();
    render(<ClipResultCard clip={frames(["f0.png", "f1.png", "f2.png"])} />);
    expect(screen.getByText("3 frames · 3 KB")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Save/ })).toBeNull();
    expect(shown()).toBe("blob:f0.png");
    act(() => vi.advanceTimersByTime(63));
    expect(shown()).toBe("blob:f1.png");
    act(() => vi.advanceTimersByTime(125));
    expect(shown()).toBe("blob:f0.png");
    fireEvent.click(screen.getByRole("img", { name: "a wave" }));
    expect(screen.getByText("▶")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1000));
    expect(shown()).toBe("blob:f0.png");
  });

  it("shows one picture without a timer and without a save button", () => {
    vi.useFakeTimers();
    render(<ClipResultCard clip={frames(["only.png"])} />);
    expect(vi.getTimerCount()).toBe(0);
    expect(screen.getByText("1 frames · 1 KB")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Save/ })).toBeNull();
  });

  it.each([
    ["clip.WEBM", "application/octet-stream"],
    ["clip.bin", "video/mp4"],
  ])("plays %s (%s) as a video that can be saved", (name, type) => {
    render(<ClipResultCard clip={{ prompt: "a wave", files: [artifactFile(name, type, 4_000_000)] }} />);
    const video = document.querySelector("video")!;
    expect(video.getAttribute("aria-label")).toBe("a wave");
    expect(video.muted && video.loop && video.autoplay).toBe(true);
    expect(screen.getByText(`${name} · 4 MB`)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Save clip…" })).toBeTruthy();
  });

  it("says so when no frame arrived", () => {
    render(<ClipResultCard clip={{ prompt: "a wave", files: [] }} />);
    expect(screen.getByText("the clip arrived in a format this window cannot decode")).toBeTruthy();
  });
});

describe("sound cards", () => {
  it("play one sound at a time and show the voice and the lyrics", () => {
    render(
      <>
        <TrackResultCard track={{ prompt: "folk song", lyrics: "line one\nline two", file: artifactFile("song.wav", "audio/wav") }} />
        <TrackResultCard track={{ prompt: "no words", lyrics: "   ", file: artifactFile("quiet.wav", "audio/wav") }} />
        <SpeechResultCard speech={{ prompt: "hello", voice: "af_heart", file: artifactFile("speech.wav", "audio/wav") }} />
      </>,
    );
    const song = screen.getByRole("article", { name: "folk song" });
    const speech = screen.getByRole("article", { name: "hello" });
    expect(within(song).getByText("line one\nline two", { normalizer: (t) => t })).toBeTruthy();
    expect(within(screen.getByRole("article", { name: "no words" })).queryByText("   ")).toBeNull();
    expect(within(speech).getByText("af_heart")).toBeTruthy();

    fireEvent.click(within(song).getByRole("button", { name: "Play" }));
    expect(within(song).getByRole("button", { name: "Stop" })).toBeTruthy();
    fireEvent.click(within(speech).getByRole("button", { name: "Play" }));
    expect(within(song).getByRole("button", { name: "Play" })).toBeTruthy();
    fireEvent.click(within(speech).getByRole("button", { name: "Stop" }));
    expect(within(speech).getByRole("button", { name: "Play" })).toBeTruthy();
  });
});

describe("TranscriptionCard", () => {
  it.each([
    [true, "copied"],
    [false, "could not copy"],
  ])("copying works: %s", async (works, note) => {
    const writeText = vi.fn(async () => {
      if (!works) throw new Error("denied");
    });
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    document.execCommand = () => false;
    render(<TranscriptionCard transcription={{ sourceLabel: "memo.wav", text: "first line\nsecond" }} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(writeText).toHaveBeenCalledWith("first line\nsecond");
    expect(screen.getByText(note)).toBeTruthy();
  });
});
