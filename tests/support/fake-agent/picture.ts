// A small real PNG for answers that must carry a picture a browser can draw.
import { crc32, deflateSync } from "node:zlib";

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, sum]);
}

/** An evening landscape: sky from deep blue to amber, a low sun and two ridges. */
export function landscapePng(width = 480, height = 270): Buffer {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  const mix = (a: number, b: number, t: number) => Math.round(a + (b - a) * t);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    const t = y / height;
    for (let x = 0; x < width; x++) {
      let [r, g, b] = [mix(24, 251, t), mix(32, 146, t), mix(84, 60, t)];
      const sun = Math.hypot(x - width * 0.68, y - height * 0.62);
      if (sun < 34) [r, g, b] = [255, 214, 140];
      const far = height * 0.7 - 28 * Math.sin(x / 53) - 14 * Math.sin(x / 17 + 1);
      const near = height * 0.82 - 20 * Math.sin(x / 71 + 2) - 8 * Math.sin(x / 23);
      if (y > far) [r, g, b] = [70, 46, 78];
      if (y > near) [r, g, b] = [30, 22, 40];
      rows[row + 1 + x * 3] = r;
      rows[row + 2 + x * 3] = g;
      rows[row + 3 + x * 3] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
