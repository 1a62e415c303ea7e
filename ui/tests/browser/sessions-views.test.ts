import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { artifactsDir, buildFixturePage, launchChromium, serveStatic, type StaticServer } from "./harness";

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
