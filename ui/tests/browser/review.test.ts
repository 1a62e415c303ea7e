import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { artifactsDir, buildFixturePage, launchChromium, reviewScreen, serveStatic, type StaticServer } from "./harness";

let sites: StaticServer[] = [];
let boundaryPage: string;
let kitPage: string;
let browser: Browser;

async function serveFixture(name: string): Promise<string> {
  const built = await buildFixturePage(name);
  const site = await serveStatic(built.dir);
  sites.push(site);
  return site.url + built.path;
}

beforeAll(async () => {
  boundaryPage = await serveFixture("error-boundary");
  kitPage = await serveFixture("kit");
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await Promise.all(sites.map((site) => site.close()));
  sites = [];
});

describe("the screen error boundary", () => {
  it.each(["dark", "light"] as const)("is readable in the %s scheme", async (scheme) => {
    const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
    const tab = await context.newPage();
    await tab.goto(boundaryPage);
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

describe("the kit's dialog and menu", () => {
  it("animate the dialog in 200 ms and indent only inset menu entries", async () => {
    const context = await browser.newContext({ viewport: { width: 1160, height: 780 } });
    const tab = await context.newPage();
    await tab.goto(kitPage);
    await tab.getByRole("dialog").waitFor();
    const look = await tab.evaluate(() => {
      const style = (selector: string) => getComputedStyle(document.querySelector(selector)!);
      const paddingOf = (text: string) =>
        getComputedStyle(Array.from(document.querySelectorAll("[data-slot^='dropdown-menu-']")).find((el) => el.textContent === text)!)
          .paddingLeft;
      return {
        dialog: style("[data-slot='dialog-content']").animationDuration,
        overlay: style("[data-slot='dialog-overlay']").animationDuration,
        menu: style("[data-slot='dropdown-menu-content']").animationDuration,
        padding: ["Plain label", "Inset label", "Plain item", "Inset item"].map(paddingOf),
      };
    });
    expect(look).toEqual({ dialog: "0.2s", overlay: "0.15s", menu: "0.15s", padding: ["8px", "32px", "8px", "32px"] });
    await context.close();
  });
});

describe("the accessibility review of every screenshot", () => {
  it.each([
    ["dark", "#71717a", "#131316", false],
    ["light", "#71717a", "#f0f0f2", false],
    ["light", "#059669", "#fafafa", false],
    ["light", "#34d399", "#def5ec", true],
    ["dark", "#64646a", "#09090b", true],
  ] as const)("in the %s scheme, text %s on %s is reported: %s", async (scheme, text, ground, reported) => {
    const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 400, height: 300 } });
    const tab = await context.newPage();
    await tab.setContent(
      `<html lang="en"><head><title>colours</title></head><body><main><p style="color:${text};background:${ground};font-size:12px">a caption</p></main></body></html>`,
    );
    const found = await reviewScreen(tab, "colours");
    expect(found.some((line) => line.includes("color-contrast"))).toBe(reported);
    await context.close();
  });

  it("reports a tab naming a panel that is never drawn, and a name that hides the visible text", async () => {
    const context = await browser.newContext({ viewport: { width: 400, height: 300 } });
    const tab = await context.newPage();
    await tab.setContent(`<html lang="en"><head><title>tabs</title></head><body><main>
      <div role="tablist"><button role="tab" aria-selected="true" aria-controls="nowhere">Images</button></div>
      <button aria-label="Settings">Settings ada@example.com</button></main></body></html>`);
    const found = await reviewScreen(tab, "tabs");
    expect(found.map((line) => line.split(" ")[1])).toEqual(["aria-valid-attr-value", "label-content-name-mismatch"]);
    await context.close();
  });
});
