// Photos for 3D generation are downsized in the window, so none leaves it
// larger than 1536 px a side or heavier than 3 MiB except as such a JPEG.

export const photoByteLimit = 3_145_728;
export const photoEdgeLimit = 1536;
const jpegQuality = 0.9;

export interface PreparedPhoto {
  name: string;
  bytes: Uint8Array;
  mediaType: string;
  /** An object URL of the bytes, or empty when this window cannot decode them. */
  previewUrl: string;
}

export function photoMediaType(name: string): string {
  const lower = name.toLowerCase();
  if (lower.endsWith(".jpg") || lower.endsWith(".jpeg")) return "image/jpeg";
  if (lower.endsWith(".webp")) return "image/webp";
  return "image/png";
}

/** The size a decoded photo is drawn at before it is re-encoded. */
export function downsizedSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(photoEdgeLimit / width, photoEdgeLimit / height, 1);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export function photoGoesUnchanged(byteLength: number, width: number, height: number): boolean {
  return byteLength <= photoByteLimit && width <= photoEdgeLimit && height <= photoEdgeLimit;
}

function loadImage(url: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = url;
  });
}

function canvasBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

export async function preparePhoto(name: string, bytes: Uint8Array): Promise<PreparedPhoto | null> {
  const mediaType = photoMediaType(name);
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mediaType }));
  const image = await loadImage(url);
  if (!image) {
    URL.revokeObjectURL(url);
    return bytes.length <= photoByteLimit ? { name, bytes, mediaType, previewUrl: "" } : null;
  }
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (photoGoesUnchanged(bytes.length, width, height)) return { name, bytes, mediaType, previewUrl: url };

  const size = downsizedSize(width, height);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) {
    URL.revokeObjectURL(url);
    return null;
  }
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  context.drawImage(image, 0, 0, size.width, size.height);
  URL.revokeObjectURL(url);
  const jpeg = await canvasBlob(canvas, "image/jpeg", jpegQuality);
  if (!jpeg) return null;
  return {
    name,
    bytes: new Uint8Array(await jpeg.arrayBuffer()),
    mediaType: "image/jpeg",
    previewUrl: URL.createObjectURL(jpeg),
  };
}
