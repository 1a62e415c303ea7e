// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { playAudio, stopAudio, usePlayingKey } from "./audio-playback";

class FakeAudio extends EventTarget {
  static made: FakeAudio[] = [];
  static refuse = false;
  paused = true;
  constructor(readonly src: string) {
    super();
    FakeAudio.made.push(this);
  }
  play() {
    if (FakeAudio.refuse) return Promise.reject(new DOMException("not allowed", "NotAllowedError"));
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
}

function PlayingKey() {
  return <span data-testid="key">{usePlayingKey() ?? "none"}</span>;
}

beforeEach(() => {
  FakeAudio.made = [];
  FakeAudio.refuse = false;
  vi.stubGlobal("Audio", FakeAudio);
});
afterEach(() => {
  act(() => stopAudio());
  cleanup();
});

describe("AudioPlayback", () => {
  it("plays one sound at a time and tells every listener", () => {
    const { getAllByTestId } = render(
      <>
        <PlayingKey />
        <PlayingKey />
      </>,
    );
    const keys = () => getAllByTestId("key").map((e) => e.textContent);
    act(() => playAudio("song.wav", "blob:song"));
    expect(keys()).toEqual(["song.wav", "song.wav"]);
    const [song] = FakeAudio.made;
    act(() => playAudio("speech.wav", "blob:speech"));
    expect(song!.paused).toBe(true);
    expect(FakeAudio.made[1]!.src).toBe("blob:speech");
    expect(keys()).toEqual(["speech.wav", "speech.wav"]);
    act(() => stopAudio());
    expect(keys()).toEqual(["none", "none"]);
  });

  it("forgets a sound when it ends, but an old sound's end leaves the new one playing", () => {
    const { getByTestId } = render(<PlayingKey />);
    act(() => playAudio("a", "blob:a"));
    const first = FakeAudio.made[0]!;
    act(() => first.dispatchEvent(new Event("ended")));
    expect(getByTestId("key").textContent).toBe("none");

    act(() => playAudio("a", "blob:a"));
    act(() => playAudio("b", "blob:b"));
    act(() => FakeAudio.made[1]!.dispatchEvent(new Event("ended")));
    expect(getByTestId("key").textContent).toBe("b");
  });

  it("forgets a sound that cannot start", async () => {
    FakeAudio.refuse = true;
    const { getByTestId } = render(<PlayingKey />);
    await act(async () => playAudio("a", "blob:a"));
    expect(getByTestId("key").textContent).toBe("none");
  });
});
