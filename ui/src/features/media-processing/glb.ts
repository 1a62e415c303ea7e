// Binary glTF models whose textures are WebP are rewritten with PNG textures,
// which every glTF reader understands. The chunk walker trusts no length or
// offset in the file: anything that points outside the data is an error.

export const glbMagic = 0x46546c67;
const jsonChunkType = 0x4e4f534a;
const binChunkType = 0x004e4942;
export const webpExtension = "EXT_texture_webp";

type Json = Record<string, unknown>;
export type ImageConverter = (bytes: Uint8Array) => Promise<Uint8Array>;

export function padTo4(n: number): number {
  return (4 - (n % 4)) % 4;
}

const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);
const own = (o: Json, key: string) => Object.prototype.hasOwnProperty.call(o, key);
const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function canvasBlob(canvas: HTMLCanvasElement, type: string): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type));
}

export async function webpToPng(bytes: Uint8Array): Promise<Uint8Array> {
  const bitmap = await createImageBitmap(new Blob([bytes.slice() as BlobPart], { type: "image/webp" }));
  const canvas = document.createElement("canvas");
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext("2d");
  if (!context) {
    bitmap.close();
    throw new Error("no 2d context");
  }
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const png = await canvasBlob(canvas, "image/png");
  if (!png) throw new Error("png encode failed");
  return new Uint8Array(await png.arrayBuffer());
}

interface Chunks {
  json: Uint8Array | null;
  bin: Uint8Array | null;
}

function readChunks(bytes: Uint8Array): Chunks {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunks: Chunks = { json: null, bin: null };
  let offset = 12;
  while (offset + 8 <= bytes.length) {
    const length = view.getUint32(offset, true);
    const type = view.getUint32(offset + 4, true);
    const start = offset + 8;
    if (length > bytes.length - start) throw new Error("a chunk of the model runs past its end");
    const data = bytes.subarray(start, start + length);
    if (type === jsonChunkType) chunks.json = data;
    else if (type === binChunkType) chunks.bin = data;
    offset = start + length + padTo4(length);
  }
  return chunks;
}

function wholeNumber(value: unknown, what: string): number {
  if (typeof value !== "number" || !Number.isSafeInteger(value) || value < 0) throw new Error(`the model's ${what} is not a valid number`);
  return value;
}

/** The bytes a WebP image's buffer view covers, checked against the binary. */
function viewBytes(views: unknown[], index: unknown, bin: Uint8Array): Uint8Array {
  const at = wholeNumber(index, "buffer view index");
  const view = views[at];
  if (!isObject(view)) throw new Error("a texture names a buffer view the model does not have");
  if (view.buffer !== undefined && view.buffer !== 0) throw new Error("a texture lies outside the model's binary");
  const offset = view.byteOffset === undefined ? 0 : wholeNumber(view.byteOffset, "buffer view offset");
  const length = wholeNumber(view.byteLength, "buffer view length");
  if (offset > bin.length || length > bin.length - offset) throw new Error("a texture lies outside the model's binary");
  return bin.subarray(offset, offset + length);
}

function withoutWebpTexture(texture: unknown): unknown {
  if (!isObject(texture) || !isObject(texture.extensions) || !own(texture.extensions, webpExtension)) return texture;
  const entry = texture.extensions[webpExtension];
  if (!isObject(entry) || entry.source === undefined) return texture;
  const others: Json = { ...texture.extensions };
  delete others[webpExtension];
  const out: Json = { ...texture, source: entry.source };
  if (Object.keys(others).length > 0) out.extensions = others;
  else delete out.extensions;
  return out;
}

function writeGlb(jsonText: string, bin: Uint8Array): Uint8Array {
  const encoded = new TextEncoder().encode(jsonText);
  const jsonSize = encoded.length + padTo4(encoded.length);
  const total = 20 + jsonSize + 8 + bin.length;
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  view.setUint32(0, glbMagic, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, total, true);
  view.setUint32(12, jsonSize, true);
  view.setUint32(16, jsonChunkType, true);
  out.set(encoded, 20);
  out.fill(0x20, 20 + encoded.length, 20 + jsonSize);
  view.setUint32(20 + jsonSize, bin.length, true);
  view.setUint32(24 + jsonSize, binChunkType, true);
  out.set(bin, 28 + jsonSize);
  return out;
}

/**
 * The model with every WebP texture turned into PNG; the input itself when it
 * is no binary glTF or has nothing to rewrite. Throws on a malformed model.
 */
export async function rewriteGlbWebpTextures(bytes: Uint8Array, convert: ImageConverter = webpToPng): Promise<Uint8Array> {
  if (bytes.length < 12) return bytes;
  if (new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, true) !== glbMagic) return bytes;
  const chunks = readChunks(bytes);
  if (!chunks.json) return bytes;
  const bin = chunks.bin ?? new Uint8Array(0);
  const doc: unknown = JSON.parse(new TextDecoder().decode(chunks.json));
  if (!isObject(doc)) throw new Error("the model's description is not an object");

  const images = asList(doc.images);
  const textures = asList(doc.textures);
  const webpImages = images.flatMap((image, index) => (isObject(image) && image.mimeType === "image/webp" ? [index] : []));
  const extensionInUse = textures.some((t) => isObject(t) && isObject(t.extensions) && own(t.extensions, webpExtension));
  if (webpImages.length === 0 && !extensionInUse) return bytes;
  if (webpImages.some((index) => (images[index] as Json).bufferView === undefined)) return bytes;

  const views = asList(doc.bufferViews);
  const newDataStart = bin.length + padTo4(bin.length);
  const pngs: { bytes: Uint8Array; position: number }[] = [];
  const replaced = new Map<number, Json>();
  let position = newDataStart;
  for (const index of webpImages) {
    const image = images[index] as Json;
    const png = await convert(viewBytes(views, image.bufferView, bin));
    const next: Json = { ...image, bufferView: views.length + pngs.length, mimeType: "image/png" };
    delete next.uri;
    replaced.set(index, next);
    pngs.push({ bytes: png, position });
    position += png.length + padTo4(png.length);
  }
  const binaryLength = position;

  const out: Json = { ...doc };
  if (Array.isArray(doc.bufferViews) || pngs.length > 0) {
    out.bufferViews = [...views, ...pngs.map((png) => ({ buffer: 0, byteOffset: png.position, byteLength: png.bytes.length }))];
  }
  if (Array.isArray(doc.images)) out.images = images.map((image, index) => replaced.get(index) ?? image);
  if (Array.isArray(doc.textures)) out.textures = textures.map(withoutWebpTexture);
  for (const key of ["extensionsUsed", "extensionsRequired"]) {
    if (!Array.isArray(doc[key])) continue;
    const kept = (doc[key] as unknown[]).filter((name) => name !== webpExtension);
    if (kept.length > 0) out[key] = kept;
    else delete out[key];
  }
  if (Array.isArray(doc.buffers) && doc.buffers.length > 0) {
    const [first, ...rest] = doc.buffers as unknown[];
    out.buffers = [{ ...(isObject(first) ? first : {}), byteLength: binaryLength }, ...rest];
  }

  const binary = new Uint8Array(binaryLength);
  binary.set(bin, 0);
  for (const png of pngs) binary.set(png.bytes, png.position);
  return writeGlb(JSON.stringify(out), binary);
}

/** The rewritten model, or the input unchanged when it cannot be rewritten. */
export async function rewriteGlbOrKeep(bytes: Uint8Array, convert: ImageConverter = webpToPng): Promise<Uint8Array> {
  try {
    return await rewriteGlbWebpTextures(bytes, convert);
  } catch {
    return bytes;
  }
}
