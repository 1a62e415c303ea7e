// The colours of pills and readings are bright, made for the dark surfaces. On the light scheme's
// white each is darkened, keeping its hue and saturation, just until it reads at 4.5:1 on the
// darkest place it sits: its own tint over the raised surface.
import type { CSSProperties } from "react";

type Rgb = [number, number, number];

/** `--surface-raised` of the light scheme, #f0f0f2. */
const lightRaisedSurface: Rgb = [0xf0 / 255, 0xf0 / 255, 0xf2 / 255];
const tintAlpha = 0.14;
const wanted = 4.6; // 4.5:1 with room for rounding in the engine

const toLinear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const fromLinear = (c: number) => (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);

function luminance([r, g, b]: Rgb): number {
  return 0.2126 * toLinear(r) + 0.7152 * toLinear(g) + 0.0722 * toLinear(b);
}

export function contrast(a: Rgb, b: Rgb): number {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

function toOklab(rgb: Rgb): Rgb {
  const [r, g, b] = rgb.map(toLinear) as Rgb;
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

function fromOklab([lightness, a, b]: Rgb): Rgb {
  const l = (lightness + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (lightness - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (lightness - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const linear: Rgb = [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
  return linear.map((c) => Math.min(1, Math.max(0, fromLinear(c)))) as Rgb;
}

export function parseHex(colour: string): Rgb | null {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  return match ? ([match[1], match[2], match[3]].map((pair) => parseInt(pair!, 16) / 255) as Rgb) : null;
}

const toHex = (rgb: Rgb) => `#${rgb.map((c) => Math.round(c * 255).toString(16).padStart(2, "0")).join("")}`;

const darkened = new Map<string, string>();

/** The colour as text and readings show it on the light scheme; anything but "#rrggbb" (a palette
 *  variable) is already right there and comes back as it is. */
export function inkOnLight(colour: string): string {
  const known = darkened.get(colour);
  if (known !== undefined) return known;
  const rgb = parseHex(colour);
  let ink = colour;
  if (rgb !== null) {
    const behind = rgb.map((c, i) => tintAlpha * c + (1 - tintAlpha) * lightRaisedSurface[i]!) as Rgb;
    const [lightness, a, b] = toOklab(rgb);
    for (let step = 100; step > 0; step--) {
      const candidate = fromOklab([(lightness * step) / 100, a, b]);
      if (contrast(candidate, behind) >= wanted) {
        ink = toHex(candidate);
        break;
      }
    }
  }
  darkened.set(colour, ink);
  return ink;
}

/** The style of an element with the class `pill` or `tone` in a colour: the colour as given, which
 *  the light scheme replaces with `--ink-light`. */
export function inkStyle(colour: string): CSSProperties {
  return { color: colour, "--ink-light": inkOnLight(colour) } as CSSProperties;
}
