// The window's first frame: the page shell draws the veil over the page's background with its HTML
// and style sheet alone, before any script has run, and the root then takes that veil over as it
// stands. Both frames are compared in each scheme: the same veil at the same place, the same
// pixels, the same element kept, and a dark frame in the dark scheme from the first one on.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { artifactsDir, startPageStack, type PageStack } from "./harness";

let stack: PageStack;
let browser: Browser;

beforeAll(async () => {
  stack = await startPageStack();
  browser = stack.browser;
});

afterAll(async () => {
  await stack?.close();
});

interface Look {
  background: string;
  veil: { x: number; y: number; width: number; height: number } | null;
  wordmark: { x: number; y: number; width: number; height: number } | null;
  wordmarkFilter: string;
  veilClass: string;
}

function look(page: Page): Promise<Look> {
  return page.evaluate(() => {
    const box = (element: Element | null) => {
      if (!element) return null;
      const r = element.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const wordmark = document.querySelector(".veil img");
    return {
      background: getComputedStyle(document.body).backgroundColor,
      veil: box(document.querySelector(".veil")),
      wordmark: box(wordmark),
      wordmarkFilter: wordmark ? getComputedStyle(wordmark).filter : "",
      veilClass: document.querySelector(".veil")?.className ?? "",
    };
  });
}

// Screenshots with the wordmark's breathing stopped, so that two frames can be compared.
const still = (page: Page, name: string) =>
  page.screenshot({ animations: "disabled", path: join(artifactsDir, `${name}.png`) });

async function openWith(scheme: "dark" | "light", scripts: boolean): Promise<Page> {
  const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
  const page = await context.newPage();
  // Records whether anything ever takes the first veil out of the document.
  await page.addInitScript(() => {
    const flags = window as unknown as { __veilReplaced?: boolean };
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of Array.from(record.removedNodes)) {
          if (node instanceof Element && (node.matches(".veil, .veil *") || node.querySelector(".veil"))) flags.__veilReplaced = true;
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
  // Without scripts the page shows what its HTML and style sheet draw, which is what the window
  // shows until the first script has run.
  if (!scripts) await page.route(/\.js$/, (route) => route.abort());
  await page.goto(stack.site.url, { waitUntil: "load" });
  return page;
}

describe("the first frame", () => {
  it.each(["dark", "light"] as const)(
    "is the veil the root then draws, at the same place and in the same pixels, in the %s scheme",
    async (scheme) => {
      // The agent's status is held back: the root stays on the veil.
      await stack.agent.control("reset", {});
      await stack.agent.control("state", { events: "failing" });
      await stack.agent.control("respond", { method: "GET", path: "/api/status", status: 200, json: {}, delayMs: 60_000 });

      const before = await openWith(scheme, false);
      const first = await look(before);
      const firstPixels = await still(before, `first-frame-${scheme}`);
      expect(await before.evaluate(() => document.querySelectorAll("script").length)).toBeGreaterThan(0);
      expect(await before.evaluate(() => performance.getEntriesByName("page-script-start").length)).toBe(0);

      const after = await openWith(scheme, true);
      await after.waitForFunction(() => performance.getEntriesByName("root-first-paint").length > 0);
      const drawn = await look(after);
      const drawnPixels = await still(after, `first-frame-then-root-${scheme}`);

      expect(first.background).toBe(scheme === "dark" ? "rgb(9, 9, 11)" : "rgb(255, 255, 255)");
      expect(first.wordmarkFilter).toBe(scheme === "dark" ? "none" : "invert(1)");
      expect(first.veil).toEqual({ x: 0, y: 0, width: 1160, height: 780 });
      expect(first).toEqual(drawn);
      expect(drawn.veilClass).toBe("veil");
      expect(firstPixels.equals(drawnPixels)).toBe(true);
      // The root kept the veil's elements: no new picture to decode, no animation starting over.
      expect(await after.evaluate(() => (window as unknown as { __veilReplaced?: boolean }).__veilReplaced ?? false)).toBe(false);
      await before.context().close();
      await after.context().close();
      await stack.agent.control("reset", {});
    },
  );

  it("is dark from its first pixels in the dark scheme", async () => {
    const page = await openWith("dark", false);
    // The view's own canvas follows the scheme even before the style sheet applies.
    expect(await page.evaluate(() => document.querySelector('meta[name="color-scheme"]')?.getAttribute("content"))).toBe(
      "dark light",
    );
    const frame = (await still(page, "first-frame-dark-pixels")).toString("base64");
    // The frame's pixels, decoded in the page: the corners are the page's background and the only
    // light pixels are the wordmark's strokes.
    const seen = await page.evaluate(async (png) => {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext("2d")!;
      ctx.drawImage(bitmap, 0, 0);
      const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
      let light = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i]! + data[i + 1]! + data[i + 2]! > 600) light++;
      const corner = Array.from(data.slice(0, 3));
      return { light: light / (bitmap.width * bitmap.height), corner };
    }, frame);
    expect(seen.corner).toEqual([9, 9, 11]);
    expect(seen.light).toBeGreaterThan(0);
    expect(seen.light).toBeLessThan(0.01);
    await page.context().close();
  });
});
