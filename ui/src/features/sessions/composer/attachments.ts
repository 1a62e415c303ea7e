// Files a message carries: images shrunk in the window, other files as text or base64 resources,
// each refused when the coding agent cannot take it or the message would grow too heavy.
import { bytesToBase64 } from "@/features/files";
import { formatBytes } from "@/look/display";
import { utf8TextOrNull } from "../files/classify";

export const imageEdgeLimit = 1600;
export const imageByteLimit = 1_048_576;
export const fileByteLimit = 4_194_304;
export const attachmentWeightCap = 7_340_032;
export const attachmentWarningWeight = attachmentWeightCap * 0.8;

const unchangedImageTypes = new Set(["image/png", "image/jpeg", "image/gif", "image/webp"]);

const mimeByExtension: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  heic: "image/heic",
  heif: "image/heif",
  bmp: "image/bmp",
  tif: "image/tiff",
  tiff: "image/tiff",
  svg: "image/svg+xml",
  pdf: "application/pdf",
  md: "text/markdown",
  markdown: "text/markdown",
  txt: "text/plain",
  log: "text/plain",
  csv: "text/csv",
  json: "application/json",
  html: "text/html",
  htm: "text/html",
  xml: "application/xml",
  yaml: "application/yaml",
  yml: "application/yaml",
  zip: "application/zip",
};

export function guessMimeType(name: string, given = ""): string {
  if (given !== "") return given;
  const dot = name.lastIndexOf(".");
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  return Object.prototype.hasOwnProperty.call(mimeByExtension, extension) ? mimeByExtension[extension]! : "application/octet-stream";
}

export type AttachmentBlock =
  | { type: "image"; mimeType: string; data: string }
  | { type: "resource"; resource: { uri: string; mimeType: string; text: string } | { uri: string; mimeType: string; blob: string } };

export interface PreparedAttachment {
  id: string;
  name: string;
  mimeType: string;
  /** Bytes of what is sent. */
  size: number;
  image: boolean;
  /** An object URL of the image, revoked with `releaseAttachment`. */
  thumbnail: string | null;
  block: AttachmentBlock;
  /** Characters of encoded data the attachment adds to the message. */
  weight: number;
}

let attachmentCounter = 0;

export function releaseAttachment(attachment: PreparedAttachment): void {
  if (attachment.thumbnail !== null) URL.revokeObjectURL(attachment.thumbnail);
}

/** How the window decodes and redraws pictures; tests put their own in its place. */
export interface Drawing {
  decode(bytes: Uint8Array, type: string): Promise<{ width: number; height: number; release(): void } | null>;
  /** The picture drawn at the size and encoded; null when this window cannot draw. */
  encode(
    image: { width: number; height: number },
    width: number,
    height: number,
    type: string,
    quality?: number,
  ): Promise<Uint8Array | "no canvas">;
}

export const windowDrawing: Drawing = {
  async decode(bytes, type) {
    try {
      const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type }));
      return Object.assign(bitmap, { release: () => bitmap.close() });
    } catch {
      return null;
    }
  },
  async encode(image, width, height, type, quality) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) return "no canvas";
    context.imageSmoothingQuality = "high";
    context.drawImage(image as ImageBitmap, 0, 0, width, height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, quality));
    return blob ? new Uint8Array(await blob.arrayBuffer()) : new Uint8Array(0);
  },
};

const pngRounds: [string, number?][] = [["image/png"], ["image/jpeg", 0.9], ["image/jpeg", 0.75]];
const otherRounds: [string, number?][] = [
  ["image/jpeg", 0.88],
  ["image/jpeg", 0.72],
];

class NoMessage extends Error {
  constructor() {
    super("");
  }
}

/** The picture as it is when it is small enough, else redrawn smaller, up to six rounds. */
export async function shrinkImage(
  bytes: Uint8Array,
  type: string,
  drawing: Drawing = windowDrawing,
): Promise<{ bytes: Uint8Array; type: string }> {
  const image = await drawing.decode(bytes, type);
  if (image === null) throw new NoMessage();
  try {
    const longest = Math.max(image.width, image.height);
    if (unchangedImageTypes.has(type) && longest <= imageEdgeLimit && bytes.length <= imageByteLimit) return { bytes, type };
    let scale = Math.min(1, imageEdgeLimit / longest);
    const encodings = type === "image/png" ? pngRounds : otherRounds;
    for (let round = 0; round < 6; round++) {
      const width = Math.max(1, Math.round(image.width * scale));
      const height = Math.max(1, Math.round(image.height * scale));
      for (const [encoding, quality] of encodings) {
        const encoded = await drawing.encode(image, width, height, encoding, quality);
        if (encoded === "no canvas") throw new Error("this window cannot draw images");
        if (encoded.length > 0 && encoded.length <= imageByteLimit) return { bytes: encoded, type: encoding };
      }
      scale *= 0.75;
    }
    throw new Error("could not make it small enough");
  } finally {
    image.release();
  }
}

export interface Takes {
  image: boolean;
  embeddedContext: boolean;
}

function megabytes(size: number): number {
  return Math.round(size / 1_048_576);
}

/** A file's content: its bytes, or its length and a way to read it, which is used only once the
 *  file passed every check its length allows. */
export type AttachmentContent = Uint8Array | { size: number; read(): Promise<Uint8Array> };

const isBytes = (content: AttachmentContent): content is Uint8Array => ArrayBuffer.isView(content);

const tooLargeText = (name: string, size: number) => `${name} is ${megabytes(size)} MB — a message carries files up to 4 MB`;

async function readContent(name: string, content: AttachmentContent): Promise<Uint8Array> {
  if (isBytes(content)) return content;
  try {
    return await content.read();
  } catch (error) {
    // The browser fails a read with a DOMException, the shell with a text.
    const message = typeof error === "string" ? error : String((error as { message?: unknown } | null)?.message ?? "");
    throw new Error(`${name}: ${message !== "" ? message : "could not be read"}`, { cause: error });
  }
}

export async function prepareAttachment(
  name: string,
  content: AttachmentContent,
  givenType: string,
  takes: Takes,
  agentName: string,
  drawing: Drawing = windowDrawing,
): Promise<PreparedAttachment> {
  const type = guessMimeType(name, givenType);
  const id = `a${++attachmentCounter}`;
  if (type.startsWith("image/") && type !== "image/svg+xml") {
    if (!takes.image) throw new Error(`${agentName} does not take images in a message`);
    const bytes = await readContent(name, content);
    let shrunk: { bytes: Uint8Array; type: string };
    try {
      shrunk = await shrinkImage(bytes, type, drawing);
    } catch (error) {
      const message = error instanceof Error ? error.message : "";
      throw new Error(`${name}: ${message !== "" ? message : "not an image this window can read"}`, { cause: error });
    }
    const data = bytesToBase64(shrunk.bytes);
    return {
      id,
      name,
      mimeType: shrunk.type,
      size: shrunk.bytes.length,
      image: true,
      thumbnail: URL.createObjectURL(new Blob([shrunk.bytes as BlobPart], { type: shrunk.type })),
      block: { type: "image", mimeType: shrunk.type, data },
      weight: data.length,
    };
  }
  if (!takes.embeddedContext) {
    throw new Error(`${agentName} does not take files in a message${takes.image ? " — only images" : ""}`);
  }
  // Measured before it is read: a file too large for a message never enters the page.
  if (!isBytes(content) && content.size > fileByteLimit) throw new Error(tooLargeText(name, content.size));
  const bytes = await readContent(name, content);
  if (bytes.length > fileByteLimit) throw new Error(tooLargeText(name, bytes.length));
  const text = utf8TextOrNull(bytes);
  const common = { id, name, size: bytes.length, image: false, thumbnail: null };
  if (text !== null) {
    const mimeType = type === "application/octet-stream" ? "text/plain" : type;
    return { ...common, mimeType, block: { type: "resource", resource: { uri: name, mimeType, text } }, weight: text.length };
  }
  return {
    ...common,
    mimeType: type,
    block: { type: "resource", resource: { uri: name, mimeType: type, blob: bytesToBase64(bytes) } },
    weight: Math.ceil((4 * bytes.length) / 3),
  };
}

export const tooHeavyText = (name: string) =>
  `${name} does not fit — a message carries about ${formatBytes(attachmentWeightCap * 0.75)} of attachments.`;
