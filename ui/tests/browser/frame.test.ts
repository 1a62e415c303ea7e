import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import {
  artifactsDir,
  buildFixturePage,
  buildPage,
  launchChromium,
  serveStatic,
  startFakeAgent,
  type FakeAgentProcess,
  type StaticServer,
} from "./harness";

let agent: FakeAgentProcess;
let site: StaticServer;
let showcase: StaticServer;
let markdownPath: string;
let browser: Browser;
const pageErrors: string[] = [];
const opened: Page[] = [];

const hour = 3_600_000;
const ago = (ms: number) => new Date(Date.now() - ms).toISOString();

/** A week of work on two devices: running, waiting, ended and interrupted sessions, a sub-agent,
 *  long and non-ASCII names; and chats named by title, by preview and not at all. */
const fixture = {
  sessionsOverview: {
    policy: { enabled: true, agents: ["claude-code", "codex"], terminalAllowed: true, approvals: "commands" },
    devices: [
      {
        node: "local",
        thisDevice: true,
        online: true,
        supported: true,
        enabled: true,
        agents: ["claude-code", "codex"],
        projects: [{ name: "quillmar", path: "/home/ada/src/quillmar" }],
        sessions: [
          { identifier: "s1", agent: "claude-code", workspace: "/home/ada/src/quillmar", state: "running", working: true, title: "Tidy the sidebar", startedAt: ago(hour) },
          { identifier: "s2", agent: "claude-code", workspace: "/home/ada/src/quillmar", state: "running", parentIdentifier: "s1", label: "tests", startedAt: ago(hour / 2) },
          { identifier: "s3", agent: "codex", workspace: "/home/ada/src/straße-café", state: "running", awaitingPermission: true, startedAt: ago(2 * hour) },
          { identifier: "s4", agent: "codex", workspace: "/home/ada/src/quillmar", state: "exited", title: "Explain the tray report and why it is sent only when it changes", startedAt: ago(26 * hour), endedAt: ago(25 * hour) },
          { identifier: "s5", agent: "claude-code", workspace: "/home/ada", state: "exited", interrupted: true, startedAt: ago(3 * 24 * hour) },
        ],
      },
      {
        node: "laptop",
        online: false,
        supported: true,
        enabled: true,
        sessions: [{ identifier: "s6", agent: "codex", workspace: "/Users/ada/site", state: "exited", startedAt: ago(5 * hour), endedAt: ago(4 * hour) }],
      },
    ],
  },
  conversations: [
    { Identifier: "c1", Node: "studio", Capability: "llama/qwen3-8b", Title: "Trip plans for the summer", MessageCount: 4 },
    { Identifier: "c2", Node: "laptop", Capability: "gemma-3-12b", Preview: "Übersetze bitte diesen Absatz ins Englische und halte den Ton", MessageCount: 2 },
    { Identifier: "c3", Node: "studio", Capability: "llama/qwen3-8b", MessageCount: 0 },
  ],
  relayUsage: {
    state: "near",
    peersOnRelayNow: 1,
    bytes: 812_000_000,
    spaceBytes: 812_000_000,
    allowanceBytes: 1_000_000_000,
    paths: [{ path: "relayed", hostname: "laptop" }],
  },
  telemetry: {
    gpus: [
      { index: 0, name: "RTX 4090", utilizationPercent: 63, memoryUsedGigabytes: 17.2, memoryTotalGigabytes: 24, powerDrawWatts: 287, fanSpeedPercent: 48, temperatureCelsius: 71 },
    ],
    selectedGpuIndices: [0],
  },
};

beforeAll(async () => {
  site = await serveStatic(await buildPage());
  const built = await buildFixturePage("markdown");
  showcase = await serveStatic(built.dir);
  markdownPath = showcase.url + built.path;
  agent = await startFakeAgent();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await agent?.stop();
  await site?.close();
  await showcase?.close();
});

beforeEach(async () => {
  await agent.control("reset", {});
  await agent.control("state", fixture);
  pageErrors.length = 0;
});

afterEach(async () => {
  for (const page of opened.splice(0)) await page.context().close();
  expect(pageErrors).toEqual([]);
});

async function open(scheme: "dark" | "light", url = site.url): Promise<Page> {
  const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
  const page = await context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  opened.push(page);
  await page.goto(url, { waitUntil: "domcontentloaded" });
  return page;
}

const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir, `${name}.png`) });
const sidebar = (page: Page) => page.getByRole("navigation", { name: "Sidebar" });

/** Elements whose text runs past their own box although they are not meant to scroll or cut it. */
const clipped = (page: Page, selector: string) =>
  page.evaluate((within) => {
    const root = document.querySelector(within);
    if (!root) return ["no " + within];
    return Array.from(root.querySelectorAll<HTMLElement>("button, span, p, div"))
      .filter((el) => {
        const style = getComputedStyle(el);
        const cuts = style.textOverflow === "ellipsis" || style.overflowX !== "visible";
        return !cuts && el.scrollWidth > el.clientWidth + 1 && el.children.length === 0;
      })
      .map((el) => el.textContent ?? "");
  }, selector);

describe("the frame in a browser", () => {
  it.each(["dark", "light"] as const)("lays out the sidebar and the status bars in the %s scheme", async (scheme) => {
    const page = await open(scheme);
    await page.getByTitle("Tidy the sidebar · quillmar").waitFor();
    await page.getByText("One device (laptop) is being reached through a relay").waitFor();
    await page.getByText("17.2 / 24.0 GB · 71%").waitFor();
    await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
    await shot(page, `frame-${scheme}`);

    expect(await sidebar(page).textContent()).toContain("waiting for you");
    expect(await clipped(page, "nav")).toEqual([]);
    // The bars sit under the screen, across the whole window, at its bottom edge.
    const bars = await page.evaluate(() =>
      ["relay-usage-bar", "gpu-status-bar"].map((id) => {
        const box = document.querySelector(`[data-testid="${id}"]`)!.getBoundingClientRect();
        return { left: box.left, right: box.right, bottom: Math.round(box.bottom) };
      }),
    );
    expect(bars[0]).toMatchObject({ left: 0, right: 1160 });
    expect(bars[1]).toMatchObject({ left: 0, right: 1160, bottom: 780 });
  });

  it.each(["dark", "light"] as const)("keeps a collapsed and resized sidebar across a reload in the %s scheme", async (scheme) => {
    const page = await open(scheme);
    await page.getByTitle("Tidy the sidebar · quillmar").waitFor();
    for (const label of ["Collapse Agent sessions", "Collapse Chat"]) await page.getByRole("button", { name: label }).click();
    const handle = page.getByRole("separator", { name: "Resize the sidebar" });
    const box = (await handle.boundingBox())!;
    const start = box.x + box.width / 2;
    await page.mouse.move(start, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(start + 600, box.y + 200, { steps: 4 });
    expect(await handle.getAttribute("aria-valuenow")).toBe("440");
    await page.mouse.move(start - 40, box.y + 200, { steps: 4 });
    await page.mouse.up();
    expect(await page.evaluate(() => localStorage.getItem("quillmar.sidebar.width"))).toBe("216");

    await page.reload({ waitUntil: "domcontentloaded" });
    await page.getByRole("button", { name: "Expand Agent sessions" }).waitFor();
    await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
    expect(await page.getByTitle("Tidy the sidebar · quillmar").count()).toBe(0);
    expect(await sidebar(page).evaluate((nav) => nav.getBoundingClientRect().width)).toBe(216);
    await page.getByTestId("gpu-status-bar").waitFor();
    await shot(page, `sidebar-collapsed-${scheme}`);
  });

  it.each(["dark", "light"] as const)("fills the window when the agent does not answer, in the %s scheme", async (scheme) => {
    await agent.control("state", { events: "failing", status: null });
    const page = await open(scheme);
    const title = page.getByRole("heading", { name: "The Quillmar background service is not reachable" });
    await title.waitFor();
    const view = await page.evaluate(() => {
      const box = document.querySelector('[data-view="unreachable"]')!.firstElementChild!.getBoundingClientRect();
      return { width: box.width, height: box.height };
    });
    expect(view).toEqual({ width: 1160, height: 780 });
    const heading = (await title.boundingBox())!;
    expect(heading.y).toBeGreaterThan(300);
    expect(await page.getByRole("button").count()).toBe(0);
    await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
    await shot(page, `unreachable-${scheme}`);

    // The feed finds the agent again by itself, and the main layout returns.
    const state = (await agent.control("state", {})) as Record<string, unknown>;
    expect(state.status).toBeNull();
    await agent.control("reset", {});
    await agent.control("state", fixture);
    await sidebar(page).waitFor({ timeout: 15_000 });
  });

  it.each(["dark", "light"] as const)("renders every Markdown construct in the %s scheme", async (scheme) => {
    const page = await open(scheme, markdownPath);
    await page.getByRole("heading", { name: "Release notes" }).waitFor();
    expect(await page.locator("script").count()).toBe(1);
    expect(await page.locator(".markdown img, .markdown b").count()).toBe(0);
    expect(await page.getByRole("link").evaluateAll((links) => links.map((a) => a.getAttribute("href")))).toEqual([
      "https://example.com/docs",
      "mailto:ada@example.com",
    ]);
    await page.getByRole("link", { name: "link to the docs" }).click();
    expect(page.url()).toBe(markdownPath);
    expect(await clipped(page, ".markdown")).toEqual([]);
    await shot(page, `markdown-${scheme}`);
  });
});
