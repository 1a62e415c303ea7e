// What a file's bytes are, for the file viewer: an image, a PDF, markdown, text or a binary.
export type ClassifiedFile =
  | { kind: "image"; url: string; size: number }
  | { kind: "pdf"; url: string; size: number }
  | { kind: "markdown"; text: string; size: number }
  | { kind: "text"; text: string; size: number }
  | { kind: "binary"; size: number; contentType: string };

const imageNames = /\.(png|jpe?g|gif|webp|bmp|svg|avif|ico)$/i;

/** The bytes as strict UTF-8, or null when they are not valid UTF-8 or hold a NUL character. */
export function utf8TextOrNull(bytes: Uint8Array): string | null {
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
  return text.includes("\0") ? null : text;
}

function objectUrl(bytes: Uint8Array, type: string): string {
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
}

/** Images and PDFs come back as object URLs, which the caller revokes once they are no longer shown. */
export function classifyFileBytes(name: string, bytes: Uint8Array, contentType: string): ClassifiedFile {
  const type = (contentType.split(";", 1)[0] ?? "").trim().toLowerCase();
  const size = bytes.length;
  if (type.startsWith("image/") || imageNames.test(name)) {
    // A picture is only ever shown through an image element, which runs no script even in an SVG.
    const urlType = type.startsWith("image/") ? type : /\.svg$/i.test(name) ? "image/svg+xml" : "image/png";
    return { kind: "image", url: objectUrl(bytes, urlType), size };
  }
  if (type === "application/pdf" || /\.pdf$/i.test(name)) return { kind: "pdf", url: objectUrl(bytes, "application/pdf"), size };
  const text = utf8TextOrNull(bytes);
  if (text === null) return { kind: "binary", size, contentType: type };
  if (/\.(md|markdown|mdx)$/i.test(name) || type === "text/markdown") return { kind: "markdown", text, size };
  return { kind: "text", text, size };
}
