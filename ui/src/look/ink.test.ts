import { describe, expect, it } from "vitest";
import { contrast, inkOnLight, inkStyle, parseHex } from "./ink";

// Where pills and readings sit on the light scheme: the window, the cards, raised rows.
const lightSurfaces = ["#ffffff", "#fafafa", "#f0f0f2"];
const over = (colour: string, alpha: number, surface: string) =>
  parseHex(colour)!.map((c, i) => alpha * c + (1 - alpha) * parseHex(surface)![i]!) as [number, number, number];

describe("ink on the light scheme", () => {
  // The colours the screens give their pills and readings (grades, nodes, kinds, loads, updates).
  it.each(["#34D399", "#FBBF24", "#F87171", "#60A5FA", "#A78BFA", "#52525B"])("%s reads at 4.5:1 on its tint and on every surface", (colour) => {
    const ink = parseHex(inkOnLight(colour))!;
    for (const surface of lightSurfaces) {
      expect(contrast(ink, over(colour, 0.14, surface))).toBeGreaterThanOrEqual(4.5);
      expect(contrast(ink, parseHex(surface)!)).toBeGreaterThanOrEqual(4.5);
    }
  });

  it("keeps a colour dark enough already, and anything that is not a plain hex colour", () => {
    expect(inkOnLight("#52525B")).toBe("#52525b");
    expect(inkOnLight("var(--text)")).toBe("var(--text)");
    expect(inkStyle("#34D399")).toEqual({ color: "#34D399", "--ink-light": inkOnLight("#34D399") });
  });

  it("keeps the hue: green stays green, amber amber", () => {
    const [r, g, b] = parseHex(inkOnLight("#34D399"))!;
    expect(g).toBeGreaterThan(r);
    expect(g).toBeGreaterThan(b);
    const [ar, ag, ab] = parseHex(inkOnLight("#FBBF24"))!;
    expect(ar).toBeGreaterThan(ag);
    expect(ag).toBeGreaterThan(ab);
  });
});
