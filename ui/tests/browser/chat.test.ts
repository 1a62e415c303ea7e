import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { artifactsDir, startPageStack, type PageStack } from "./harness";

let stack: PageStack;

beforeAll(async () => {
  stack = await startPageStack();
});

afterAll(async () => {
  await stack?.close();
});

beforeEach(async () => {
  await stack.agent.control("reset", {});
});

const reply = [
  "Here is a small script that lists your devices and whether they are online:",
  "",
  "```python",
  "import json, urllib.request",
  "",
  'with urllib.request.urlopen("http://127.0.0.1:36121/api/nodes") as answer:',
  '    for node in json.load(answer)["nodes"]:',
  '        print(f"{node[\'hostname\']:<10} {\'online\' if node[\'online\'] else \'offline\'}")',
  "```",
  "",
  "| device | GPU | memory |",
  "|---|---|---|",
  "| studio | RTX 4090 | 24 GB |",
  "| laptop | Arc A370M | 4 GB |",
  "",
  "And the picture you asked for:",
].join("\n");

const script = [
  ["conversation", { conversationIdentifier: "$conversation" }],
  ...reply.split(/(?<=\n)/).map((piece) => ["token", { token: piece }]),
  ["toolCall", { identifier: "call-1", name: "generate_image", arguments: '{"prompt":"an evening over two ridges"}' }],
  [
    "toolResult",
    {
      identifier: "call-1",
      name: "generate_image",
      text: "",
      isError: false,
      artifacts: [{ index: 0, mediaType: "image/png", fileName: "evening.png", sizeBytes: 6144, url: "/api/artifacts/chat/evening.png" }],
    },
  ],
  ["token", { token: "It shows a **low sun** over two ridges, rendered on *studio* in 9 s." }],
  ["usage", { promptTokens: 1412, completionTokens: 236, totalTokens: 1648, tokensPerSecond: 41.7, contextTokens: 32768 }],
];

async function openChat(scheme: "dark" | "light"): Promise<Page> {
  const context = await stack.browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("close", () => expect(errors).toEqual([]));
  await page.goto(stack.site.url, { waitUntil: "domcontentloaded" });
  await page.getByRole("button", { name: "Chat", exact: true }).click();
  await page.getByTestId("chat-screen").waitFor();
  return page;
}

describe("the chat screen", () => {
  it.each(["dark", "light"] as const)("shows a conversation with code, a table, a tool call and a picture (%s)", async (scheme) => {
    await stack.agent.control("state", { chatScript: script });
    const page = await openChat(scheme);
    const field = page.getByPlaceholder("Message…");
    await field.fill("Which of my devices are online? And paint me an evening.");
    await field.press("Enter");
    await page.getByText("used generate_image").waitFor();
    await page.getByText("1,648 tokens").waitFor();
    const picture = page.getByAltText("evening.png");
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(480);
    await page.evaluate(() => document.fonts.ready);

    const log = page.getByRole("log");
    // The picture grows the conversation after it arrived; the view follows it to the bottom.
    await expect
      .poll(() => log.evaluate((el) => Math.abs(el.scrollTop + el.clientHeight - el.scrollHeight) <= 1))
      .toBe(true);
    const wider = await log.evaluate(
      (el) => Array.from(el.querySelectorAll("[data-role], img")).filter((x) => x.getBoundingClientRect().right > el.getBoundingClientRect().right).length,
    );
    await page.screenshot({ path: join(artifactsDir, `chat-${scheme}.png`) });
    expect(wider).toBe(0);
    await page.context().close();
  });

  it("lets the reader scroll back while a reply streams, and takes up the end again there", async () => {
    const lines = Array.from({ length: 60 }, (_, i) => [["token", { token: `Line ${i + 1} of a long answer that keeps on streaming.\n\n` }], ["$pause", 40]]).flat();
    await stack.agent.control("state", { chatScript: [["conversation", { conversationIdentifier: "$conversation" }], ...lines] });
    const page = await openChat("dark");
    const field = page.getByPlaceholder("Message…");
    await field.fill("Tell me something long.");
    await field.press("Enter");
    const log = page.getByRole("log");
    await page.getByText("Line 20 of a long answer").waitFor();
    const gap = () => log.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);

    // Scrolling up with the wheel: the view stays where the reader put it while the reply grows.
    await log.hover();
    await page.mouse.wheel(0, -400);
    await expect.poll(gap).toBeGreaterThan(300);
    const top = await log.evaluate((el) => el.scrollTop);
    await page.getByText("Line 40 of a long answer").waitFor();
    expect(await log.evaluate((el) => el.scrollTop)).toBe(top);

    // The log takes the focus, so End reaches the end from the keyboard, and the view follows again.
    await log.focus();
    await page.keyboard.press("End");
    await page.getByText("Line 60 of a long answer").waitFor();
    await expect.poll(gap).toBeLessThan(2);
    await page.screenshot({ path: join(artifactsDir, "chat-reading-dark.png") });
    await page.context().close();
  });

  it.each(["dark", "light"] as const)("opens the model picker from the keyboard and steps through it (%s)", async (scheme) => {
    const page = await openChat(scheme);
    const trigger = page.locator("[data-testid=chat-screen] button[aria-haspopup=menu]");
    await trigger.focus();
    await page.keyboard.press("ArrowDown");
    const menu = page.getByRole("menu");
    await menu.waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("role") ?? document.activeElement?.tagName);
    expect(await focused()).toBe("menuitem");
    const items = await menu.getByRole("menuitem").count();
    for (let i = 1; i < items; i++) await page.keyboard.press("ArrowDown");
    const last = await page.evaluate(() => document.activeElement?.textContent);
    await page.keyboard.press("Home");
    await page.keyboard.press("End");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(last);
    await page.screenshot({ path: join(artifactsDir, `chat-picker-${scheme}.png`) });
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    expect(await trigger.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.context().close();
  });
});
