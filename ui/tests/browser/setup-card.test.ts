import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { artifactsDir, buildFixturePage, launchChromium, serveStatic, type StaticServer } from "./harness";

let site: StaticServer;
let page: string;
let browser: Browser;

beforeAll(async () => {
  const built = await buildFixturePage("setup-card");
  site = await serveStatic(built.dir);
  page = site.url + built.path;
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

describe("the machine setup card", () => {
  it.each(["dark", "light"] as const)("shows its states in the %s scheme without clipping", async (scheme) => {
    const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
    const tab = await context.newPage();
    const errors: string[] = [];
    tab.on("pageerror", (error) => errors.push(error.message));
    await tab.goto(page);
    await tab.getByRole("button", { name: "Switch to FLUX.1 schnell" }).or(tab.getByText("Downloading FLUX.1 schnell…")).waitFor();
    await tab.screenshot({ path: join(artifactsDir, `setup-card-${scheme}.png`) });

    // No line of a card runs past the card's edge.
    const overflowing = await tab.evaluate(() =>
      Array.from(document.querySelectorAll(".section-card")).flatMap((card) => {
        const edge = card.getBoundingClientRect().right;
        return Array.from(card.querySelectorAll("span, button, code, div"))
          .filter((el) => el.getBoundingClientRect().right > edge + 0.5)
          .map((el) => el.textContent);
      }),
    );
    expect(overflowing).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });
});
