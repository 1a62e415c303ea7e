import { describe, expect, it } from "vitest";
import { encodeWav, resampleLinear } from "./wav";

const sine = (frequency: number, rate: number, seconds: number) =>
  Float32Array.from({ length: Math.round(rate * seconds) }, (_, i) => Math.sin((2 * Math.PI * frequency * i) / rate));

/** Upward zero crossings per second of a signal sampled at `rate`. */
function measuredFrequency(samples: Float32Array, rate: number): number {
  const crossings: number[] = [];
  for (let i = 1; i < samples.length; i++) {
    if (samples[i - 1]! < 0 && samples[i]! >= 0) {
      crossings.push(i - 1 + -samples[i - 1]! / (samples[i]! - samples[i - 1]!));
    }
  }
  return ((crossings.length - 1) * rate) / (crossings.at(-1)! - crossings[0]!);
}

describe("encodeWav", () => {
  it("writes a 44-byte PCM mono header and clamped, truncated 16-bit samples", () => {
    const bytes = encodeWav(Float32Array.from([0, 1, -1, 0.5, -0.5, 2, -2, 0.00002]), 16_000);
    // prettier-ignore
    expect([...bytes]).toEqual([
      0x52, 0x49, 0x46, 0x46, 0x34, 0x00, 0x00, 0x00, // "RIFF", 36 + 16
      0x57, 0x41, 0x56, 0x45, 0x66, 0x6d, 0x74, 0x20, // "WAVE", "fmt "
      0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, // 16, PCM, mono
      0x80, 0x3e, 0x00, 0x00, 0x00, 0x7d, 0x00, 0x00, // 16000 Hz, 32000 bytes a second
      0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, // block 2, 16 bits, "data"
      0x10, 0x00, 0x00, 0x00, // 8 samples
      0x00, 0x00, 0xff, 0x7f, 0x00, 0x80, 0xff, 0x3f, // 0, 32767, −32768, 16383
      0x00, 0xc0, 0xff, 0x7f, 0x00, 0x80, 0x00, 0x00, // −16384, clamped 32767 and −32768, 0.65 truncated to 0
    ]);
  });

  it("gives ten seconds recorded at 48 kHz as 160,000 samples in 320,044 bytes", () => {
    const wav = encodeWav(resampleLinear(new Float32Array(480_000), 48_000, 16_000), 16_000);
    expect(wav.length).toBe(320_044);
    expect(new DataView(wav.buffer).getUint32(40, true)).toBe(320_000);
  });
});

describe("resampleLinear", () => {
  it("hands back the very input at equal rates", () => {
    const input = Float32Array.from([0.1, 0.2]);
    expect(resampleLinear(input, 16_000, 16_000)).toBe(input);
  });

  it.each([
    [48_000, 440],
    [44_100, 1000],
    [8_000, 300],
  ])("keeps a sine's frequency and shape from %i Hz to 16 kHz (%i Hz tone)", (rate, frequency) => {
    const input = sine(frequency, rate, 1);
    const output = resampleLinear(input, rate, 16_000);
    expect(output.length).toBe(16_000);
    // Within a tenth of a hertz of the tone, and every sample within the error bound of linear
    // interpolation, (ω·Δt)² / 8 for the input's sample spacing Δt.
    expect(Math.abs(measuredFrequency(output, 16_000) - frequency)).toBeLessThan(0.1);
    const step = (input.length - 1) / (output.length - 1);
    let worst = 0;
    output.forEach((value, i) => {
      worst = Math.max(worst, Math.abs(value - Math.sin((2 * Math.PI * frequency * i * step) / rate)));
    });
    expect(worst).toBeLessThan(((2 * Math.PI * frequency) / rate) ** 2 / 8 + 1e-6);
  });

  it("interpolates between neighbours and keeps the first and last sample", () => {
    expect([...resampleLinear(Float32Array.from([0, 1, 0, -1]), 4, 7)]).toEqual([0, 0.5, 1, 0.5, 0, -0.5, -1]);
    expect([...resampleLinear(Float32Array.from([0.25]), 48_000, 16_000)]).toEqual([0.25]);
  });
});
