import { describe, expect, it } from "vitest";
import { downsizedSize, photoGoesUnchanged, photoMediaType } from "./photo";

const MiB = 1024 * 1024;

describe("photo preparation", () => {
  it.each([
    ["cat.JPG", "image/jpeg"],
    ["cat.jpeg", "image/jpeg"],
    ["cat.WebP", "image/webp"],
    ["cat.png", "image/png"],
    ["cat.heic", "image/png"],
    ["jpg", "image/png"],
  ])("%s is sent as %s", (name, type) => expect(photoMediaType(name)).toBe(type));

  it.each([
    ["a 1000 × 800 photo of 2 MiB goes unchanged", 2 * MiB, 1000, 800, true, { width: 1000, height: 800 }],
    ["3 MiB exactly at 1536 px goes unchanged", 3 * MiB, 1536, 1536, true, { width: 1536, height: 1536 }],
    ["a 3000 × 2000 photo is drawn at 1536 × 1024", MiB, 3000, 2000, false, { width: 1536, height: 1024 }],
    ["a 1000 × 800 photo of 4 MiB is re-encoded at its own size", 4 * MiB, 1000, 800, false, { width: 1000, height: 800 }],
    ["a tall sliver keeps at least a pixel", MiB, 1, 40_000, false, { width: 1, height: 1536 }],
    ["one byte over the limit", 3 * MiB + 1, 10, 10, false, { width: 10, height: 10 }],
  ])("%s", (_name, bytes, width, height, unchanged, size) => {
    expect(photoGoesUnchanged(bytes, width, height)).toBe(unchanged);
    expect(downsizedSize(width, height)).toEqual(size);
  });
});
