import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { artifactsDir, buildFixturePage, launchChromium, serveStatic, type StaticServer } from "./harness";

// What the long-conversation fixture page hands the tests on `window`.
declare global {
  interface Window {
    transcriptBench: { open(items: number, requestAt?: number): number; append(count: number): number[] };
  }
}

// The session screen composes these views; until it ships, a test-only page draws the
// sample session the way the session body does, built apart from the shipped page.
let site: StaticServer;
let address: string;
let browser: Browser;

beforeAll(async () => {
  const built = await buildFixturePage("sessions-views");
  site = await serveStatic(built.dir);
  address = site.url + built.path;
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

async function open(scheme: "dark" | "light"): Promise<{ page: Page; errors: string[] }> {
  const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(address, { waitUntil: "load" });
  await page.getByTestId("session-gallery").waitFor();
  return { page, errors };
}

const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir, `${name}.png`) });

describe.each(["dark", "light"] as const)("the session views in the %s scheme", (scheme) => {
  it("draw a long transcript of every item kind, a large diff, a pending permission and a question", async () => {
    const { page, errors } = await open(scheme);
    const conversation = page.getByTestId("conversation");
    await shot(page, `session-transcript-${scheme}`);

    // Commands with their output, notices, a compaction, an image and a link, a stopped turn, an error.
    const command = page.locator("#tool-bash-1");
    await command.getByRole("button", { name: "npm test" }).click();
    await command.getByText("Tests  11 passed (11)", { exact: false }).waitFor();
    await command.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await shot(page, `session-tools-${scheme}`);
    await page.getByText("The conversation was compacted").evaluate((el) => el.scrollIntoView({ block: "start" }));
    await page.getByRole("button", { name: "Open the image" }).locator("img").evaluate((img: HTMLImageElement) => img.decode());
    await shot(page, `session-messages-${scheme}`);

    // The large edit, opened: capped at 400 lines, with the rest on request.
    const card = page.locator("#tool-edit-2");
    await card.getByRole("button", { name: "Edit src/design/tokens.ts" }).click();
    await expect.poll(() => card.getByRole("button", { name: /^Show all \d+ lines$/ }).count()).toBe(1);
    await card.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await shot(page, `session-diff-${scheme}`);
    const rows = await card.evaluate((el) => el.querySelectorAll(".whitespace-pre").length);
    expect(rows).toBe(400);

    // The requests, shown from the status strip.
    await page.getByRole("region", { name: "Session status" }).getByRole("button", { name: "Show" }).first().click();
    await conversation.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await page.locator("#permission-perm-1").getByRole("button", { name: "Allow", exact: true }).waitFor();
    await page.locator("#elicitation-ask-1").getByRole("button", { name: "Submit" }).waitFor();
    await shot(page, `session-requests-${scheme}`);

    // Nothing of the page overflows its column sideways.
    const overflow = await conversation.evaluate((el) => el.scrollWidth - el.clientWidth);
    expect(overflow).toBe(0);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe("a long conversation, live", () => {
  let long: Page;
  let longSite: StaticServer;

  beforeAll(async () => {
    const built = await buildFixturePage("session-transcript");
    longSite = await serveStatic(built.dir);
    long = await browser.newPage({ viewport: { width: 1160, height: 780 } });
    await long.goto(longSite.url + built.path);
    await long.waitForFunction(() => "transcriptBench" in window);
  });
  afterAll(async () => {
    await long?.close();
    await longSite?.close();
  });

  const conversation = () => long.getByTestId("conversation");
  const state = () =>
    conversation().evaluate((el) => ({
      rows: el.querySelectorAll("[data-key]").length,
      nodes: el.querySelectorAll("*").length,
      fromBottom: el.scrollHeight - el.scrollTop - el.clientHeight,
    }));
  /** Whether the element's box lies within the conversation's visible part. */
  const inView = (selector: string) =>
    long.evaluate((css) => {
      const element = document.querySelector(css);
      const box = document.querySelector("[data-testid=conversation]")!.getBoundingClientRect();
      const rect = element?.getBoundingClientRect();
      return !!rect && rect.top >= box.top - 1 && rect.bottom <= box.bottom + 1;
    }, selector);

  it("draws only what is near the screen, follows the bottom, and stays flat as records come", async () => {
    // 3,000 records of work, a permission request among the first of them.
    await long.evaluate(() => window.transcriptBench.open(3000, 40));
    await expect.poll(async () => (await state()).fromBottom).toBeLessThan(2);
    const opened = await state();
    expect(opened.rows).toBeLessThan(60);
    await long.getByText("Step 749: tidy up module 29.").waitFor();
    // Two records a second for a long while: what is drawn stays the same size, at the bottom.
    for (let round = 0; round < 10; round++) {
      await long.evaluate(() => window.transcriptBench.append(100));
      await long.waitForTimeout(50);
    }
    await expect.poll(async () => (await state()).fromBottom).toBeLessThan(2);
    const later = await state();
    expect(later.rows).toBeLessThan(60);
    expect(later.nodes).toBeLessThan(opened.nodes * 1.3);
    await long.getByText("Step 1000049: tidy up module 9.").last().waitFor();
    await shot(long, "session-long-light");
  });

  it("keeps the reader's place, an opened card and the focus while it draws elsewhere", async () => {
    const column = conversation();
    await column.evaluate((el) => (el.scrollTop = 0));
    await long.getByText("Step 0: tidy up module 0.", { exact: true }).waitFor();
    // A card near the top, opened, with the focus on its header.
    const header = long.locator("#tool-work-2").getByRole("button", { name: "Edit src/module-2.ts" });
    await header.click();
    expect(await header.getAttribute("aria-expanded")).toBe("true");
    await long.locator("#tool-work-2").getByText("export { a, b };").first().waitFor();
    // New records while the user reads the top: the view stays where it is.
    await long.evaluate(() => window.transcriptBench.append(20));
    await long.waitForTimeout(100);
    expect(await column.evaluate((el) => el.scrollTop)).toBe(0);
    expect(await inView("#tool-work-2")).toBe(true);
    // Far away and back: the card is still open, and the focus never left it.
    await column.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    await long.waitForTimeout(100);
    expect(await long.evaluate(() => document.activeElement?.closest("#tool-work-2") !== null)).toBe(true);
    await column.evaluate((el) => (el.scrollTop = 0));
    await long.waitForTimeout(100);
    expect(await long.locator("#tool-work-2").getByRole("button", { name: "Edit src/module-2.ts" }).getAttribute("aria-expanded")).toBe("true");
    // Tab goes on through the items in their order.
    const order: number[] = [];
    for (let i = 0; i < 12; i++) {
      await long.keyboard.press("Tab");
      order.push(await long.evaluate(() => Number(document.activeElement?.closest<HTMLElement>("[data-index]")?.dataset.index ?? -1)));
    }
    expect(order.every((index) => index >= 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
    expect(order.at(-1)).toBeGreaterThan(order[0]!);
  });

  it("brings a card it has not drawn into view from the status strip", async () => {
    const column = conversation();
    await column.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(async () => (await state()).fromBottom).toBeLessThan(2);
    await long.getByRole("region", { name: "Session status" }).getByRole("button", { name: "Show" }).click();
    await expect.poll(() => inView("#permission-early-1"), { timeout: 5_000 }).toBe(true);
    await long.locator("#permission-early-1").getByRole("button", { name: "Allow" }).waitFor();
  });
});
