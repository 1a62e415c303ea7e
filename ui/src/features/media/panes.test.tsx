// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";

const files = vi.hoisted(() => ({ picked: null as { name: string; bytes: Uint8Array } | null }));
const media = vi.hoisted(() => ({
  prepared: null as unknown,
  recorder: {
    start: null as unknown as (onLimit: () => void) => Promise<void>,
    finish: null as unknown as () => Uint8Array | null,
    discard: null as unknown as () => void,
  },
}));
vi.mock("@/bridge", () => ({ insideNativeShell: () => false, invoke: vi.fn(), pluginFetch: vi.fn() }));
vi.mock("@/features/files", async (original) => ({
  ...(await original<typeof import("@/features/files")>()),
  openOneFile: vi.fn(async () => files.picked),
}));
vi.mock("@/features/media-processing", async (original) => ({
  ...(await original<typeof import("@/features/media-processing")>()),
  preparePhoto: vi.fn(async () => media.prepared),
  MicRecorder: class {
    start(onLimit: () => void) {
      return media.recorder.start(onLimit);
    }
    finish() {
      return media.recorder.finish();
    }
    discard() {
      media.recorder.discard();
    }
  },
}));

import { resetControlToken } from "@/agent/client";
import { mockAgent } from "@/agent/api/testing/mock-agent";
import { openOneFile } from "@/features/files";
import { resetAppStore, useAppStore } from "@/store";
import { MediaScreen } from "./media-screen";
import { artifactFile, capability, fleetWith, kinds, sse } from "./test-support";

beforeEach(() => {
  resetAppStore();
  resetControlToken();
  files.picked = null;
  media.prepared = null;
  media.recorder = { start: async () => {}, finish: () => null, discard: () => {} };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const show = (screenKey: string) => {
  useAppStore.getState().setScreen(screenKey);
  return render(<MediaScreen screen={screenKey} />);
};

describe("the studio's frame", () => {
  it("shows the six tabs with the current one selected, and a tab opens its screen", () => {
    mockAgent({});
    show("music");
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["Images", "Video", "3D", "Music", "Voice", "Transcribe"]);
    expect(screen.getByRole("tab", { name: "Music" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.mouseDown(screen.getByRole("tab", { name: "Transcribe" }), { button: 0 });
    expect(useAppStore.getState().screen).toBe("speechToText");
    expect(useAppStore.getState().studioScreen).toBe("speechToText");
  });
});

describe("the panes' states", () => {
  const panes = [
    ["image", kinds.image, "No device on your account draws yet", "Describe something and your fleet will draw it.", "Rendering on"],
    ["video", kinds.video, "No device on your account renders video yet", "Describe a scene and your fleet will render a clip.", "Rendering on"],
    ["threeDimensional", kinds.threeDimensional, "No device on your account lifts 3D yet", "Pick a photo of an object and your fleet lifts it into a 3D model.", "Lifting on"],
    ["music", kinds.music, "No device on your account makes music yet", "Describe a song and your fleet will write and sing it.", "Rendering on"],
    ["voice", kinds.voice, "No device on your account speaks yet", "Write something and your fleet will say it.", "Speaking with"],
    ["speechToText", kinds.transcription, "No device on your account listens yet", "Record something and your fleet will write it down.", "Listening with"],
  ] as const;

  it.each(panes)("%s: empty without a model, then a hint naming the chosen model", (key, kind, emptyTitle, hint, verb) => {
    mockAgent({});
    fleetWith([capability(kinds.image === kind ? kinds.video : kinds.image)]);
    const { unmount } = show(key);
    expect(screen.getByText(emptyTitle)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open Models" })).toBeTruthy();
    unmount();

    fleetWith([capability(kind, { node: "laptop", identifier: "org/some-model" })]);
    show(key);
    expect(screen.queryByText(emptyTitle)).toBeNull();
    expect(screen.getByText(hint)).toBeTruthy();
    expect(screen.getByText(`${verb} some-model · laptop`)).toBeTruthy();
    act(() => useAppStore.getState().selectCapability(key === "speechToText" ? "transcription" : key, null));
    expect(screen.getByText("Choose a model above")).toBeTruthy();
  });

  it("shows the slot's status and error lines", () => {
    mockAgent({});
    fleetWith([capability(kinds.image)]);
    useAppStore.setState({ image: { ...useAppStore.getState().image, status: "studio is rendering — this can take a few minutes", error: "out of memory" } });
    show("image");
    expect(screen.getByText("studio is rendering — this can take a few minutes")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("out of memory");
  });
});

describe("prompt panes", () => {
  const imageArtifact = { index: 0, mediaType: "image/png", fileName: "image-0.png", sizeBytes: 3, url: "/api/artifacts/g/image-0.png" };

  it("sends the trimmed prompt with the quality, reads … while busy and keeps the prompt", async () => {
    fleetWith([capability(kinds.image)]);
    let finish!: (r: Response) => void;
    const agent = mockAgent({
      "POST /api/generate": () => new Promise<Response>((resolve) => (finish = resolve)),
      "GET /api/artifacts/g/image-0.png": new Response("PNG"),
    });
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:image-0" }));
    show("image");
    fireEvent.click(screen.getByRole("button", { name: "Best" }));
    expect(screen.getByText("the model takes its time")).toBeTruthy();
    const field = screen.getByPlaceholderText("Describe an image…");
    expect(screen.getByRole("button", { name: "Generate" }).hasAttribute("disabled")).toBe(true);
    fireEvent.change(field, { target: { value: "  a lighthouse at dusk  " } });
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    expect(agent.bodyOf("POST /api/generate")).toEqual({
      node: "studio",
      nodeAddress: "100.64.0.1",
      capability: "maker/model-one",
      prompt: "a lighthouse at dusk",
      lyrics: "",
      inputImageBase64: "",
      inputImageMediaType: "",
      voice: "",
      quality: "best",
    });
    const busy = screen.getByRole("button", { name: "…" });
    expect(busy.hasAttribute("disabled")).toBe(true);
    expect((field as HTMLTextAreaElement).value).toBe("  a lighthouse at dusk  ");
    await act(async () => finish(sse([["started", {}], ["artifact", imageArtifact]])));
    await screen.findByRole("img", { name: "a lighthouse at dusk" });
    expect(screen.getByRole("button", { name: "Generate" }).hasAttribute("disabled")).toBe(false);
    expect(screen.getByText("image-0.png · 3 B")).toBeTruthy();
  });

  it("music: the description decides, lyrics go along trimmed and Enter in the lyrics does not send", async () => {
    fleetWith([capability(kinds.music)]);
    const agent = mockAgent({ "POST /api/generate": sse([]) });
    show("music");
    const lyrics = screen.getByPlaceholderText("Lyrics (leave empty and the model writes its own)…");
    const description = screen.getByPlaceholderText("Describe the song — genre, mood, instruments…");
    fireEvent.change(lyrics, { target: { value: " verse one \n" } });
    fireEvent.keyDown(lyrics, { key: "Enter" });
    expect(screen.getByRole("button", { name: "Generate" }).hasAttribute("disabled")).toBe(true);
    fireEvent.change(description, { target: { value: "slow folk, banjo " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Generate" })));
    expect(agent.calls.filter((c) => c.path === "/api/generate")).toHaveLength(1);
    expect(agent.bodyOf("POST /api/generate")).toMatchObject({ prompt: "slow folk, banjo", lyrics: "verse one" });
  });

  it("voice: offers the model's voices, resets to the first for another model and sends none without voices", async () => {
    const narrator = capability(kinds.voice, { identifier: "kokoro/kokoro-82m", voices: ["af_heart", "bf_emma"] });
    const other = capability(kinds.voice, { node: "laptop", identifier: "piper/piper", voices: ["amy", "ryan"] });
    const silent = capability(kinds.voice, { node: "laptop", identifier: "plain/tts" });
    fleetWith([narrator, other, silent]);
    const agent = mockAgent({ "POST /api/generate": sse([]) });
    show("voice");
    fireEvent.click(screen.getByRole("button", { name: "af_heart" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "bf_emma" }));
    expect(screen.getByRole("button", { name: "bf_emma" })).toBeTruthy();
    // From the keyboard too: the menu takes the focus and the arrow keys move it.
    screen.getByRole("button", { name: "bf_emma" }).focus();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "af_heart" }));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    fireEvent.click(document.activeElement!);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "bf_emma" }));

    act(() => useAppStore.getState().selectCapability("voice", other));
    expect(screen.getByRole("button", { name: "amy" })).toBeTruthy();

    act(() => useAppStore.getState().selectCapability("voice", silent));
    expect(screen.queryByRole("button", { name: "amy" })).toBeNull();
    expect(screen.queryByRole("button", { name: "voice" })).toBeNull();
    fireEvent.change(screen.getByPlaceholderText("Write something to say…"), { target: { value: "Hello there" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Speak" })));
    expect(agent.bodyOf("POST /api/generate")).toMatchObject({ prompt: "Hello there", voice: "", capability: "plain/tts" });
  });

  it("tells that a model's device is not on the overlay", async () => {
    fleetWith([capability(kinds.video, { node: "desk" })]);
    mockAgent({});
    show("video");
    fireEvent.change(screen.getByPlaceholderText("Describe a clip…"), { target: { value: "waves" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Generate" })));
    expect(screen.getByRole("alert").textContent).toBe("desk is not reachable on the overlay right now");
  });
});

describe("the 3D pane", () => {
  const photo = (name: string, previewUrl = "blob:photo") => ({ name, bytes: Uint8Array.from([1, 2, 3]), mediaType: "image/jpeg", previewUrl });

  it("sends the prepared photo with its name as the prompt; an unreadable photo keeps the earlier one", async () => {
    fleetWith([capability(kinds.threeDimensional)]);
    const agent = mockAgent({ "POST /api/generate": sse([]) });
    show("threeDimensional");
    expect(screen.getByText("an object photographed on a plain background lifts best")).toBeTruthy();
    const lift = screen.getByRole("button", { name: "Lift to 3D" });
    expect(lift.hasAttribute("disabled")).toBe(true);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose a photo…" })));
    expect(openOneFile).toHaveBeenCalledWith("Choose a photo", "Images", ["png", "jpg", "jpeg", "webp"]);

    files.picked = { name: "mug.jpg", bytes: Uint8Array.from([9]) };
    media.prepared = photo("mug.jpg");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose a photo…" })));
    expect(screen.getByText("mug.jpg")).toBeTruthy();

    files.picked = { name: "scan.tiff", bytes: Uint8Array.from([9]) };
    media.prepared = null;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose a photo…" })));
    expect(screen.getByText("could not read scan.tiff as an image")).toBeTruthy();
    expect(screen.getByText("mug.jpg")).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Lift to 3D" })));
    expect(agent.bodyOf("POST /api/generate")).toMatchObject({
      prompt: "mug.jpg",
      inputImageBase64: "AQID",
      inputImageMediaType: "image/jpeg",
    });
  });

  it("keeps the photo chosen last when an earlier one takes longer to prepare", async () => {
    fleetWith([capability(kinds.threeDimensional)]);
    show("threeDimensional");
    const { preparePhoto } = await import("@/features/media-processing");
    const ready: Record<string, (value: unknown) => void> = {};
    vi.mocked(preparePhoto).mockImplementation((name: string) => new Promise((done) => (ready[name] = done)) as never);
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    try {
      for (const name of ["huge.png", "small.jpg"]) {
        files.picked = { name, bytes: Uint8Array.from([1]) };
        await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose a photo…" })));
      }
      await act(async () => ready["small.jpg"]!(photo("small.jpg", "blob:small")));
      expect(screen.getByText("small.jpg")).toBeTruthy();
      await act(async () => ready["huge.png"]!(photo("huge.png", "blob:huge")));
      expect(screen.getByText("small.jpg")).toBeTruthy();
      expect(screen.queryByText("huge.png")).toBeNull();
      // The photo that lost is never shown, so its preview is let go at once.
      expect(revoke).toHaveBeenCalledWith("blob:huge");
    } finally {
      revoke.mockRestore();
      vi.mocked(preparePhoto).mockImplementation(async () => media.prepared as never);
    }
  });
});

describe("the transcription pane", () => {
  const wav = (size: number) => new Uint8Array(size);

  function recorderThat(finish: () => Uint8Array | null) {
    const calls = { limit: null as null | (() => void), discarded: 0 };
    media.recorder = {
      start: async (onLimit) => {
        calls.limit = onLimit;
      },
      finish,
      discard: () => {
        calls.discarded += 1;
      },
    };
    return calls;
  }

  it("records, shows the limit, and sends the recording as a WAV under its label", async () => {
    fleetWith([capability(kinds.transcription)]);
    const agent = mockAgent({ "POST /api/transcribe": { text: "  " } });
    recorderThat(() => Uint8Array.from([82, 73, 70, 70]));
    show("speechToText");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Record" })));
    expect(screen.getByText("recording — up to 90 s")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Pick a WAV file…" }).hasAttribute("disabled")).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Stop and transcribe" })));
    expect(agent.bodyOf("POST /api/transcribe")).toEqual({
      node: "studio",
      nodeAddress: "100.64.0.1",
      capability: "maker/model-one",
      inputAudioBase64: "UklGRg==",
      inputAudioMediaType: "audio/wav",
    });
    const card = await screen.findByRole("article", { name: "microphone recording" });
    expect(within(card).getByText("(nothing recognized)")).toBeTruthy();
    expect(screen.queryByText("recording — up to 90 s")).toBeNull();
  });

  it("stops and sends by itself at the limit, and discarding sends nothing", async () => {
    fleetWith([capability(kinds.transcription)]);
    const agent = mockAgent({ "POST /api/transcribe": { text: "ninety seconds of talk" } });
    const recorder = recorderThat(() => wav(100));
    show("speechToText");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Record" })));
    await act(async () => recorder.limit!());
    await screen.findByText("ninety seconds of talk");
    expect(agent.calls.filter((c) => c.path === "/api/transcribe")).toHaveLength(1);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Record" })));
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    expect(recorder.discarded).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "Record" })).toBeTruthy();
    expect(agent.calls.filter((c) => c.path === "/api/transcribe")).toHaveLength(1);
  });

  it.each([
    ["a microphone that gives nothing", async () => recorderThat(() => null), "the microphone gave no audio"],
    [
      "a refused microphone",
      async () => {
        media.recorder.start = async () => {
          throw new DOMException("Permission denied", "NotAllowedError");
        };
      },
      "Permission denied",
    ],
    [
      "a failure without a message",
      async () => {
        media.recorder.start = async () => {
          throw new Error("");
        };
      },
      "no microphone available",
    ],
  ])("notes %s", async (_name, arrange, note) => {
    fleetWith([capability(kinds.transcription)]);
    mockAgent({});
    await arrange();
    show("speechToText");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Record" })));
    const stop = screen.queryByRole("button", { name: "Stop and transcribe" });
    if (stop) await act(async () => fireEvent.click(stop));
    expect(screen.getByText(note)).toBeTruthy();
  });

  it("sends a WAV file of exactly 3 MiB and refuses one byte more", async () => {
    fleetWith([capability(kinds.transcription)]);
    const agent = mockAgent({ "POST /api/transcribe": { text: "ok" } });
    show("speechToText");
    files.picked = { name: "long.wav", bytes: wav(3_145_729) };
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Pick a WAV file…" })));
    expect(openOneFile).toHaveBeenCalledWith("Pick a WAV file", "WAV audio", ["wav"]);
    expect(screen.getByText("the clip is 3 MB — keep it under 3 MB (about 90 seconds)")).toBeTruthy();
    expect(agent.calls.filter((c) => c.path === "/api/transcribe")).toHaveLength(0);

    files.picked = { name: "exact.wav", bytes: wav(3_145_728) };
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Pick a WAV file…" })));
    await screen.findByRole("article", { name: "exact.wav" });
    expect(screen.queryByText(/the clip is/)).toBeNull();
  });

  it("reads … while a transcription runs and offers nothing to press", () => {
    fleetWith([capability(kinds.transcription)]);
    mockAgent({});
    useAppStore.setState({ transcription: { ...useAppStore.getState().transcription, generating: true } });
    show("speechToText");
    expect(screen.getByRole("button", { name: "…" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Pick a WAV file…" }).hasAttribute("disabled")).toBe(true);
  });
});

describe("leaving a sound pane", () => {
  it("stops the song that plays", async () => {
    const made: { paused: boolean }[] = [];
    vi.stubGlobal(
      "Audio",
      class {
        paused = true;
        constructor() {
          made.push(this);
        }
        addEventListener() {}
        play() {
          this.paused = false;
          return Promise.resolve();
        }
        pause() {
          this.paused = true;
        }
      },
    );
    fleetWith([capability(kinds.music)]);
    mockAgent({});
    useAppStore.setState({ generatedTracks: [{ prompt: "a song", lyrics: "", file: artifactFile("song.wav", "audio/wav") }] });
    const { unmount } = show("music");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Play" })));
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
    unmount();
    expect(made[0]!.paused).toBe(true);
  });
});
