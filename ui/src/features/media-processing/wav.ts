// 16-bit PCM mono WAV from float samples, and the linear resampler that brings
// a capture to the rate the transcription models expect.

export const targetSampleRate = 16_000;

export function resampleLinear(samples: Float32Array, fromRate: number, toRate: number): Float32Array {
  if (fromRate === toRate) return samples;
  const length = samples.length;
  const count = Math.max(1, Math.round((length * toRate) / fromRate));
  const out = new Float32Array(count);
  if (length === 0) return out;
  const step = (length - 1) / Math.max(1, count - 1);
  for (let i = 0; i < count; i++) {
    const position = i * step;
    const below = Math.floor(position);
    const above = Math.min(length - 1, below + 1);
    const fraction = position - below;
    out[i] = samples[below]! + (samples[above]! - samples[below]!) * fraction;
  }
  return out;
}

export function encodeWav(samples: Float32Array, sampleRate: number): Uint8Array {
  const dataSize = samples.length * 2;
  const bytes = new Uint8Array(44 + dataSize);
  const view = new DataView(bytes.buffer);
  const ascii = (at: number, text: string) => {
    for (let i = 0; i < text.length; i++) bytes[at + i] = text.charCodeAt(i);
  };
  ascii(0, "RIFF");
  view.setUint32(4, 36 + dataSize, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, "data");
  view.setUint32(40, dataSize, true);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]!));
    view.setInt16(44 + i * 2, Math.trunc(s < 0 ? s * 32768 : s * 32767), true);
  }
  return bytes;
}
