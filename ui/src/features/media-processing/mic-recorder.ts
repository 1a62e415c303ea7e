import { encodeWav, resampleLinear, targetSampleRate } from "./wav";

export const maxRecordingSeconds = 90;
export const minRecordingSeconds = 0.05;
const captureBufferSize = 4096;

/** Records the microphone and hands the capture over as a 16 kHz mono WAV. */
export class MicRecorder {
  private stream: MediaStream | null = null;
  private context: AudioContext | null = null;
  private node: ScriptProcessorNode | null = null;
  private chunks: Float32Array[] = [];
  private sampleRate = targetSampleRate;
  private collected = 0;
  private limitFired = false;
  // Raised whenever a capture stops, so that a microphone granted after a
  // discard is closed at once instead of being held.
  private ticket = 0;

  /** Opens the microphone; rejects with the browser's error when it cannot. */
  async start(onLimit: () => void): Promise<void> {
    this.discard();
    const ticket = this.ticket;
    const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
    if (!media?.getUserMedia) throw new Error("no microphone available");
    const stream = await media.getUserMedia({ audio: true, video: false });
    if (ticket !== this.ticket) {
      for (const track of stream.getTracks()) track.stop();
      throw new DOMException("the recording was discarded", "AbortError");
    }
    this.stream = stream;
    try {
      this.listen(stream, onLimit);
    } catch (error) {
      this.discard();
      throw error;
    }
  }

  private listen(stream: MediaStream, onLimit: () => void): void {
    const context = new AudioContext();
    this.context = context;
    const source = context.createMediaStreamSource(stream);
    const node = context.createScriptProcessor(captureBufferSize, 1, 1);
    this.node = node;
    this.chunks = [];
    this.collected = 0;
    this.limitFired = false;
    this.sampleRate = context.sampleRate;
    const limit = this.sampleRate * maxRecordingSeconds;
    node.onaudioprocess = (event) => {
      if (this.node !== node) return;
      const block = event.inputBuffer.getChannelData(0);
      this.chunks.push(new Float32Array(block));
      this.collected += block.length;
      if (!this.limitFired && this.collected >= limit) {
        this.limitFired = true;
        onLimit();
      }
    };
    source.connect(node);
    node.connect(context.destination);
  }

  /** The recording so far as WAV bytes, or null when it is too short; the microphone closes. */
  finish(): Uint8Array | null {
    const chunks = this.chunks;
    const rate = this.sampleRate;
    this.stopCapture();
    this.chunks = [];
    const total = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
    if (total < rate * minRecordingSeconds) return null;
    const joined = new Float32Array(total);
    let at = 0;
    for (const chunk of chunks) {
      joined.set(chunk, at);
      at += chunk.length;
    }
    return encodeWav(resampleLinear(joined, rate, targetSampleRate), targetSampleRate);
  }

  discard(): void {
    this.stopCapture();
    this.chunks = [];
  }

  private stopCapture(): void {
    this.ticket += 1;
    if (this.node) {
      try {
        this.node.onaudioprocess = null;
        this.node.disconnect();
      } catch {
        // Already disconnected.
      }
      this.node = null;
    }
    if (this.stream) {
      for (const track of this.stream.getTracks()) track.stop();
      this.stream = null;
    }
    if (this.context) {
      void this.context.close().catch(() => undefined);
      this.context = null;
    }
  }
}
