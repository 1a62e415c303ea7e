// A small real PNG for answers that must carry a picture a browser can draw.
import { png } from "../media-files";

/** An evening landscape: sky from deep blue to amber, a low sun and two ridges. */
export function landscapePng(width = 480, height = 270): Buffer {
  const mix = (a: number, b: number, t: number) => Math.round(a + (b - a) * t);
  return png(width, height, (x, y) => {
    const t = y / height;
    const far = height * 0.7 - 28 * Math.sin(x / 53) - 14 * Math.sin(x / 17 + 1);
    const near = height * 0.82 - 20 * Math.sin(x / 71 + 2) - 8 * Math.sin(x / 23);
    if (y > near) return [30, 22, 40];
    if (y > far) return [70, 46, 78];
    if (Math.hypot(x - width * 0.68, y - height * 0.62) < 34) return [255, 214, 140];
    return [mix(24, 251, t), mix(32, 146, t), mix(84, 60, t)];
  });
}
