import { describe, expect, it, vi } from "vitest";
import { glbMagic, padTo4, rewriteGlbOrKeep, rewriteGlbWebpTextures } from "./glb";

const JSON_TYPE = 0x4e4f534a;
const BIN_TYPE = 0x004e4942;

interface Chunk {
  type: number;
  data: Uint8Array;
  /** A length to write instead of the data's own. */
  length?: number;
}

function glb(chunks: Chunk[], magic = glbMagic): Uint8Array {
  const size = 12 + chunks.reduce((sum, c) => sum + 8 + c.data.length + padTo4(c.data.length), 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  view.setUint32(0, magic, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, size, true);
  let at = 12;
  for (const chunk of chunks) {
    view.setUint32(at, chunk.length ?? chunk.data.length, true);
    view.setUint32(at + 4, chunk.type, true);
    out.set(chunk.data, at + 8);
    at += 8 + chunk.data.length + padTo4(chunk.data.length);
  }
  return out;
}

const text = (value: unknown) => new TextEncoder().encode(typeof value === "string" ? value : JSON.stringify(value));
const model = (doc: unknown, bin?: Uint8Array) =>
  glb([{ type: JSON_TYPE, data: text(doc) }, ...(bin ? [{ type: BIN_TYPE, data: bin }] : [])]);

function parse(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const jsonSize = view.getUint32(12, true);
  const binSize = view.getUint32(20 + jsonSize, true);
  return {
    magic: view.getUint32(0, true),
    version: view.getUint32(4, true),
    total: view.getUint32(8, true),
    jsonType: view.getUint32(16, true),
    jsonText: new TextDecoder().decode(bytes.subarray(20, 20 + jsonSize)),
    doc: JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonSize))) as Record<string, unknown>,
    binType: view.getUint32(24 + jsonSize, true),
    bin: bytes.subarray(28 + jsonSize, 28 + jsonSize + binSize),
  };
}

// Stands in for the browser's decoder: "PNG:" and the WebP bytes, an odd length to test padding.
const fakePng = vi.fn(async (bytes: Uint8Array) => Uint8Array.from([0x50, 0x4e, 0x47, 0x3a, ...bytes]));

describe("padTo4", () => {
  it.each([
    [0, 0],
    [1, 3],
    [2, 2],
    [3, 1],
    [4, 0],
    [5, 3],
  ])("%i needs %i", (n, pad) => expect(padTo4(n)).toBe(pad));
});

describe("rewriteGlbWebpTextures", () => {
  it("turns WebP textures into PNG ones appended to the binary, and cleans the extension away", async () => {
    const bin = Uint8Array.from([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]); // 14 bytes: new data at 16
    const doc = {
      asset: { version: "2.0" },
      extensionsUsed: ["EXT_texture_webp", "KHR_materials_unlit"],
      extensionsRequired: ["EXT_texture_webp"],
      buffers: [{ byteLength: 14 }, { uri: "other.bin", byteLength: 3 }],
      bufferViews: [
        { buffer: 0, byteOffset: 0, byteLength: 8 },
        { buffer: 0, byteOffset: 8, byteLength: 3 },
        { buffer: 0, byteLength: 2 },
      ],
      images: [
        { bufferView: 1, mimeType: "image/webp", name: "albedo", uri: "ignored.webp" },
        { bufferView: 0, mimeType: "image/png" },
        { bufferView: 2, mimeType: "image/webp" },
      ],
      textures: [
        { source: 1, sampler: 0, extensions: { EXT_texture_webp: { source: 0 } } },
        { source: 7, extensions: { EXT_texture_webp: { source: 2 }, KHR_texture_transform: { offset: [0, 1] } } },
        { source: 1 },
        { extensions: { EXT_texture_webp: {} } },
      ],
    };
    const out = parse(await rewriteGlbWebpTextures(model(doc, bin), fakePng));

    expect(out.doc).toEqual({
      asset: { version: "2.0" },
      extensionsUsed: ["KHR_materials_unlit"],
      buffers: [{ byteLength: 32 }, { uri: "other.bin", byteLength: 3 }],
      bufferViews: [
        ...doc.bufferViews,
        { buffer: 0, byteOffset: 16, byteLength: 7 },
        { buffer: 0, byteOffset: 24, byteLength: 6 },
      ],
      images: [
        { bufferView: 3, mimeType: "image/png", name: "albedo" },
        { bufferView: 0, mimeType: "image/png" },
        { bufferView: 4, mimeType: "image/png" },
      ],
      textures: [
        { source: 0, sampler: 0 },
        { source: 2, extensions: { KHR_texture_transform: { offset: [0, 1] } } },
        { source: 1 },
        { extensions: { EXT_texture_webp: {} } },
      ],
    });
    // The old binary stays in place; each PNG follows at its 4-byte aligned position, zeros between.
    expect([...out.bin]).toEqual([
      ...bin, 0, 0,
      0x50, 0x4e, 0x47, 0x3a, 9, 10, 11, 0,
      0x50, 0x4e, 0x47, 0x3a, 1, 2, 0, 0,
    ]);
    expect(out.jsonText.length % 4).toBe(0);
    expect(out.jsonText).toBe(JSON.stringify(out.doc).padEnd(out.jsonText.length, " "));
    expect({ magic: out.magic, version: out.version, jsonType: out.jsonType, binType: out.binType }).toEqual({
      magic: glbMagic,
      version: 2,
      jsonType: JSON_TYPE,
      binType: BIN_TYPE,
    });
    expect(out.total).toBe(20 + out.jsonText.length + 8 + 32);
  });

  it("reads the chunks of the last JSON and BIN and steps over others", async () => {
    const webp = { images: [{ bufferView: 0, mimeType: "image/webp" }], bufferViews: [{ byteLength: 2 }] };
    const bytes = glb([
      { type: JSON_TYPE, data: text({ images: [] }) },
      { type: 0x12345678, data: Uint8Array.from([9, 9, 9]) },
      { type: BIN_TYPE, data: Uint8Array.from([7, 7]) },
      { type: JSON_TYPE, data: text(webp) },
      { type: BIN_TYPE, data: Uint8Array.from([5, 6]) },
    ]);
    const out = parse(await rewriteGlbWebpTextures(bytes, fakePng));
    expect([...out.bin]).toEqual([5, 6, 0, 0, 0x50, 0x4e, 0x47, 0x3a, 5, 6, 0, 0]);
  });

  it.each([
    ["no GLB magic", Uint8Array.from(text("{\"asset\":{}} not a binary model at all"))],
    ["fewer than 12 bytes", Uint8Array.from([0x67, 0x6c, 0x54, 0x46, 2, 0, 0, 0])],
    ["no JSON chunk", glb([{ type: BIN_TYPE, data: Uint8Array.from([1, 2, 3, 4]) }])],
    ["no WebP image and no extension", model({ images: [{ bufferView: 0, mimeType: "image/png" }], bufferViews: [{ byteLength: 1 }] }, Uint8Array.of(1))],
    ["a WebP image given by address", model({ images: [{ uri: "tex.webp", mimeType: "image/webp" }, { bufferView: 0, mimeType: "image/webp" }], bufferViews: [{ byteLength: 1 }] }, Uint8Array.of(1))],
  ])("hands back the very input for %s", async (_name, bytes) => {
    fakePng.mockClear();
    expect(await rewriteGlbWebpTextures(bytes, fakePng)).toBe(bytes);
    expect(fakePng).not.toHaveBeenCalled();
  });

  const webpAt = (view: Record<string, unknown>, binLength = 8) =>
    model({ images: [{ bufferView: 0, mimeType: "image/webp" }], bufferViews: [view] }, new Uint8Array(binLength));
  const full = webpAt({ byteLength: 4 });

  it.each([
    ["a chunk longer than the file", glb([{ type: JSON_TYPE, data: text({}), length: 0xffffffff }])],
    ["a JSON chunk cut short", full.subarray(0, 30)],
    ["a BIN chunk cut short", full.subarray(0, full.length - 3)],
    ["a description that is not JSON", glb([{ type: JSON_TYPE, data: text("{\"images\": [") }])],
    ["a description that is not an object", glb([{ type: JSON_TYPE, data: text("[1, 2]") }])],
    ["a view past the binary", webpAt({ byteOffset: 6, byteLength: 4 })],
    ["a view starting past the binary", webpAt({ byteOffset: 4_294_967_295, byteLength: 1 })],
    ["a negative offset", webpAt({ byteOffset: -4, byteLength: 4 })],
    ["a length that is no whole number", webpAt({ byteLength: 2.5 })],
    ["a huge length", webpAt({ byteLength: 2 ** 60 })],
    ["a view of another buffer", webpAt({ buffer: 1, byteLength: 4 })],
    ["a view that does not exist", model({ images: [{ bufferView: 5, mimeType: "image/webp" }], bufferViews: [] }, new Uint8Array(4))],
    ["a view index that is a text", model({ images: [{ bufferView: "0", mimeType: "image/webp" }], bufferViews: [{ byteLength: 1 }] }, new Uint8Array(4))],
  ])("refuses %s, and the model is kept as it came", async (_name, bytes) => {
    await expect(rewriteGlbWebpTextures(bytes, fakePng)).rejects.toThrow();
    expect(await rewriteGlbOrKeep(bytes, fakePng)).toBe(bytes);
  });

  it("keeps the model when a texture cannot be decoded", async () => {
    const failing = async () => {
      throw new Error("undecodable");
    };
    expect(await rewriteGlbOrKeep(full, failing)).toBe(full);
  });

  it("walks a file of thousands of empty chunks to its end", async () => {
    const chunks: Chunk[] = Array.from({ length: 20_000 }, () => ({ type: 0x41414141, data: new Uint8Array(0) }));
    const bytes = glb([...chunks, { type: JSON_TYPE, data: text({ images: [] }) }]);
    expect(await rewriteGlbWebpTextures(bytes, fakePng)).toBe(bytes);
  });
});
