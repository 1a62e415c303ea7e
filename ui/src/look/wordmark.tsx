// A monoline lowercase "quillmar" in an 834 × 216 frame, white round strokes on
// a transparent ground; the look inverts it under the light scheme.
const strokes = [
  "M104 110a42 42 0 1 0 0 1M104 70V198",
  "M150 70V110a42 42 0 0 0 84 0M234 70V150",
  "M282 70V150M282 22h0",
  "M330 18V150",
  "M378 18V150",
  "M426 150V70M426 110a36 36 0 0 1 72 0V150M498 110a36 36 0 0 1 72 0V150",
  "M702 110a42 42 0 1 0 0 1M702 70V150",
  "M750 150V70M750 114Q750 72 812 72",
].join("");

const svg =
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 834 216" width="834" height="216">` +
  `<path d="${strokes}" fill="none" stroke="#FFFFFF" stroke-width="35" stroke-linecap="round" stroke-linejoin="round"/></svg>`;

export const wordmarkSource = `data:image/svg+xml,${encodeURIComponent(svg)}`;

export function Wordmark({ width, alt = "Quillmar" }: { width: number; alt?: string }) {
  return (
    <img
      className="wordmark"
      src={wordmarkSource}
      alt={alt}
      width={width}
      height={Math.round((width * 216) / 834)}
      draggable={false}
      style={{ display: "block", width }}
    />
  );
}
