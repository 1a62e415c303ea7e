import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { artifactsDir, buildFixturePage, launchChromium, serveStatic, type StaticServer } from "./harness";

let site: StaticServer;
let page: string;
let browser: Browser;

beforeAll(async () => {
  const built = await buildFixturePage("error-boundary");
  site = await serveStatic(built.dir);
  page = site.url + built.path;
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

describe("the screen error boundary", () => {
  it.each(["dark", "light"] as const)("is readable in the %s scheme", async (scheme) => {
    const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
    const tab = await context.newPage();
    await tab.goto(page);
    await tab.getByText("This screen stopped working").waitFor();
    await tab.screenshot({ path: join(artifactsDir, `error-boundary-${scheme}.png`) });

    // Contrast of each text against the window background, by the usual relative-luminance formula.
    const contrast = await tab.evaluate(() => {
      const rgb = (colour: string) => (colour.match(/\d+(\.\d+)?/g) ?? []).slice(0, 3).map(Number);
      const luminance = (colour: string) => {
        const [r = 0, g = 0, b = 0] = rgb(colour).map((v) => {
          const c = v / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const background = luminance(getComputedStyle(document.body).backgroundColor);
      const of = (text: string) => {
        const element = Array.from(document.querySelectorAll("div")).find(
          (el) => el.childElementCount === 0 && el.textContent?.startsWith(text),
        );
        if (!element) return 0;
        const style = getComputedStyle(element);
        const fore = luminance(style.color) * Number(style.opacity) + background * (1 - Number(style.opacity));
        return (Math.max(fore, background) + 0.05) / (Math.min(fore, background) + 0.05);
      };
      return {
        title: of("This screen stopped working"),
        explanation: of("It has been noted under Settings › Problems"),
        message: of("Cannot read properties of undefined"),
      };
    });
    expect(contrast.title).toBeGreaterThan(15);
    expect(contrast.explanation).toBeGreaterThan(4.5);
    expect(contrast.message).toBeGreaterThan(4);
    await context.close();
  });
});
