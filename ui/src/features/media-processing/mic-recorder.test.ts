import { afterEach, describe, expect, it, vi } from "vitest";
import { MicRecorder } from "./mic-recorder";

// A microphone and audio graph that deliver blocks only when the test says so.
class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

class FakeNode {
  onaudioprocess: ((event: { inputBuffer: { getChannelData(channel: number): Float32Array } }) => void) | null = null;
  connections: unknown[] = [];
  connect(to: unknown) {
    this.connections.push(to);
  }
  disconnect() {
    this.connections = [];
  }
  deliver(block: Float32Array) {
    this.onaudioprocess?.({ inputBuffer: { getChannelData: () => block } });
  }
}

class FakeContext {
  static last: FakeContext | null = null;
  closed = false;
  destination = { destination: true };
  node = new FakeNode();
  constructor(readonly sampleRate = 48_000) {
    FakeContext.last = this;
  }
  createMediaStreamSource() {
    return new FakeNode();
  }
  createScriptProcessor(size: number, inputs: number, outputs: number) {
    expect([size, inputs, outputs]).toEqual([4096, 1, 1]);
    return this.node;
  }
  close() {
    this.closed = true;
    return Promise.resolve();
  }
}

function fakeMicrophone(grant: () => Promise<unknown> = async () => undefined) {
  const tracks: FakeTrack[] = [];
  const getUserMedia = vi.fn(async (constraints: unknown) => {
    expect(constraints).toEqual({ audio: true, video: false });
    await grant();
    const track = new FakeTrack();
    tracks.push(track);
    return { getTracks: () => [track] };
  });
  vi.stubGlobal("navigator", { mediaDevices: { getUserMedia } });
  vi.stubGlobal("AudioContext", FakeContext);
  return { tracks, getUserMedia };
}

const block = (value = 0.5) => new Float32Array(4096).fill(value);

afterEach(() => vi.unstubAllGlobals());

describe("MicRecorder", () => {
  it("hands over a 16 kHz WAV of what it heard and closes the microphone", async () => {
    const { tracks } = fakeMicrophone();
    const recorder = new MicRecorder();
    await recorder.start(() => {});
    const context = FakeContext.last!;
    for (let i = 0; i < 3; i++) context.node.deliver(block());
    const wav = recorder.finish()!;
    const view = new DataView(wav.buffer);
    expect(view.getUint32(24, true)).toBe(16_000);
    expect(view.getUint32(40, true)).toBe(2 * 4096); // 3 × 4096 samples at 48 kHz are 4096 at 16 kHz
    expect(view.getInt16(44, true)).toBe(16383);
    expect(tracks[0]!.stopped).toBe(true);
    expect(context.closed).toBe(true);
    expect(context.node.onaudioprocess).toBeNull();
    expect(recorder.finish()).toBeNull();
  });

  it("gives no audio for less than a twentieth of a second", async () => {
    fakeMicrophone();
    const recorder = new MicRecorder();
    await recorder.start(() => {});
    FakeContext.last!.node.deliver(new Float32Array(2399)); // 48,000 × 0.05 = 2,400
    expect(recorder.finish()).toBeNull();
  });

  it("calls the limit once at ninety seconds and keeps listening until finished", async () => {
    fakeMicrophone();
    const onLimit = vi.fn();
    const recorder = new MicRecorder();
    await recorder.start(onLimit);
    const node = FakeContext.last!.node;
    const blocksToLimit = Math.ceil((48_000 * 90) / 4096);
    for (let i = 0; i < blocksToLimit - 1; i++) node.deliver(block(0));
    expect(onLimit).not.toHaveBeenCalled();
    node.deliver(block(0));
    node.deliver(block(0));
    expect(onLimit).toHaveBeenCalledTimes(1);
    const wav = recorder.finish()!;
    expect(new DataView(wav.buffer).getUint32(40, true)).toBe(2 * Math.round(((blocksToLimit + 1) * 4096) / 3));
  });

  it("closes a microphone that is granted only after the recording was discarded", async () => {
    let grant!: () => void;
    const { tracks } = fakeMicrophone(() => new Promise<void>((resolve) => (grant = resolve)));
    const recorder = new MicRecorder();
    const starting = recorder.start(() => {});
    await vi.waitFor(() => expect(grant).toBeTypeOf("function"));
    recorder.discard();
    grant();
    await expect(starting).rejects.toThrow("the recording was discarded");
    expect(tracks[0]!.stopped).toBe(true);
  });

  it("a new start drops the earlier capture", async () => {
    const { tracks } = fakeMicrophone();
    const recorder = new MicRecorder();
    await recorder.start(() => {});
    const first = FakeContext.last!;
    first.node.deliver(block(1));
    await recorder.start(() => {});
    expect(tracks[0]!.stopped).toBe(true);
    expect(first.closed).toBe(true);
    first.node.deliver(block(1));
    FakeContext.last!.node.deliver(block(0));
    expect(new DataView(recorder.finish()!.buffer).getInt16(44, true)).toBe(0);
  });

  it("rejects without a microphone to ask", async () => {
    vi.stubGlobal("navigator", {});
    await expect(new MicRecorder().start(() => {})).rejects.toThrow("no microphone available");
  });
});
