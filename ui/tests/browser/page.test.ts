import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import {
  artifactsDir,
  buildPage,
  launchChromium,
  serveStatic,
  startFakeAgent,
  type FakeAgentProcess,
  type StaticServer,
} from "./harness";

let agent: FakeAgentProcess;
let site: StaticServer;
let browser: Browser;
const pages = new Map<string, Page>();
const pageErrors: string[] = [];

beforeAll(async () => {
  const dist = await buildPage();
  site = await serveStatic(dist);
  agent = await startFakeAgent();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await agent?.stop();
  await site?.close();
});

beforeEach(async () => {
  // Leave every page blank first, so no earlier subscription talks to the agent any more.
  for (const page of pages.values()) await page.goto("about:blank");
  await agent.control("reset", {});
  pageErrors.length = 0;
});

afterEach(() => {
  expect(pageErrors).toEqual([]);
});

/** Loads the page afresh in a window of the application's size with the given colour scheme. */
async function open(scheme: "dark" | "light" = "dark"): Promise<Page> {
  let page = pages.get(scheme);
  if (!page) {
    const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 } });
    page = await context.newPage();
    page.on("pageerror", (error) => pageErrors.push(error.message));
    pages.set(scheme, page);
  }
  await page.goto(site.url, { waitUntil: "domcontentloaded" });
  return page;
}

const shot = (page: Page, name: string) => page.screenshot({ path: join(artifactsDir, `${name}.png`) });
const view = (page: Page) => page.locator("[data-view]").first().getAttribute("data-view");

describe("the page against the agent", () => {
  it("ships no inline script, so the release policy can stay hash-only", async () => {
    const html = await (await fetch(site.url)).text();
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    expect(scripts.length).toBeGreaterThan(0);
    for (const [, attributes, body] of scripts) {
      expect(attributes).toMatch(/\bsrc=/);
      expect(body?.trim()).toBe("");
    }
  });

  it("scrolls a long menu inside its 420 px panel", async () => {
    const page = await open();
    const size = await page.evaluate(() => {
      const anchor = document.createElement("div");
      anchor.className = "menu-anchor";
      const menu = document.createElement("div");
      menu.className = "menu";
      for (let i = 0; i < 60; i++) {
        const item = document.createElement("button");
        item.className = "menu-item";
        item.textContent = `item ${i}`;
        menu.append(item);
      }
      anchor.append(menu);
      document.body.append(anchor);
      return { height: menu.getBoundingClientRect().height, scroll: menu.scrollHeight, overflow: getComputedStyle(menu).overflowY };
    });
    expect(size.height).toBe(420);
    expect(size.scroll).toBeGreaterThan(420);
    expect(size.overflow).toBe("auto");
  });

  it.each(["dark", "light"] as const)("connects and shows the main layout in the %s scheme", async (scheme) => {
    const page = await open(scheme);
    await expect.poll(() => view(page)).toBe("main");
    await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
    await expect.poll(() => page.getByRole("navigation", { name: "Sidebar" }).textContent()).toContain("ada@example.com");
    await shot(page, `main-${scheme}`);

    const look = await page.evaluate(() => {
      const wordmark = document.querySelector(".wordmark");
      return {
        background: getComputedStyle(document.body).backgroundColor,
        wordmarkFilter: wordmark ? getComputedStyle(wordmark).filter : "",
        scheme: getComputedStyle(document.documentElement).colorScheme,
        bodyOverflow: getComputedStyle(document.body).overflow,
        backdrop: getComputedStyle(document.documentElement).getPropertyValue("--glb-backdrop").trim(),
      };
    });
    expect(look).toEqual(
      scheme === "dark"
        ? { background: "rgb(9, 9, 11)", wordmarkFilter: "none", scheme: "dark", bodyOverflow: "hidden", backdrop: "#101013" }
        : { background: "rgb(255, 255, 255)", wordmarkFilter: "invert(1)", scheme: "light", bodyOverflow: "hidden", backdrop: "#f4f4f5" },
    );
  });

  it("shows the veil while the agent has not answered, in both schemes", async () => {
    for (const scheme of ["dark", "light"] as const) {
      // The status answer is held far longer than the test needs; leaving the page drops it.
      await agent.control("state", { events: "failing" });
      await agent.control("respond", { method: "GET", path: "/api/status", status: 200, json: {}, delayMs: 60_000 });
      const page = await open(scheme);
      const veil = page.getByTestId("connecting-veil");
      await veil.waitFor();
      expect(await veil.getAttribute("class")).toBe("veil");
      expect(await view(page)).toBe("none");
      await shot(page, `veil-${scheme}`);
      await page.goto("about:blank");
      await agent.control("reset", {});
    }
  });

  it("asks for the fleet channels without a token and follows live changes", async () => {
    const page = await open();
    await expect.poll(() => view(page)).toBe("main");
    const events = (await agent.requests()).filter((r) => r.path === "/api/events");
    expect(events.map((r) => r.query.channels).sort()).toEqual([
      "node,serving,fleet,activity,conversations",
      "providers,models,sessions,tunnels",
    ]);
    expect((await agent.requests()).every((r) => r.authorization === null)).toBe(true);

    const state = (await agent.control("state", {})) as { status: Record<string, unknown> };
    await agent.control("state", { status: { ...state.status, accountName: "grace@example.com" } });
    const nav = page.getByRole("navigation", { name: "Sidebar" });
    await expect.poll(() => nav.textContent()).toContain("grace@example.com");
  });

  it("falls back to polling when the agent has no event stream", async () => {
    await agent.control("state", { events: "unsupported" });
    const page = await open();
    await expect.poll(() => view(page)).toBe("main");
    const state = (await agent.control("state", {})) as { status: Record<string, unknown> };
    await agent.control("state", { status: { ...state.status, accountName: "" } });
    await expect.poll(() => view(page), { timeout: 10_000 }).toBe("finishSignIn");
    // Each feed asked once and, told there is no stream, never again.
    const eventRequests = (await agent.requests()).filter((r) => r.path === "/api/events");
    expect(eventRequests).toHaveLength(2);
  });

  it("shows the unreachable view when the agent does not answer at start", async () => {
    await agent.control("state", { events: "failing" });
    await agent.control("respond", { method: "GET", path: "/api/status", status: 503, json: { error: "down" } });
    const page = await open();
    await expect.poll(() => view(page)).toBe("unreachable");
    await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
  });

  it("shows sign-in for a device that is not enrolled", async () => {
    await agent.control("state", { status: { enrolled: false, daemonVersion: "2.17.5" } });
    const page = await open();
    await expect.poll(() => view(page)).toBe("signIn");
  });

  it("navigates between screens and marks keyboard focus only", async () => {
    const page = await open();
    await expect.poll(() => view(page)).toBe("main");
    const chat = page.getByRole("button", { name: "Chat", exact: true });
    await chat.click();
    await expect.poll(() => page.locator("main").getAttribute("data-screen")).toBe("chat");
    expect(await chat.getAttribute("aria-current")).toBe("page");
    const outline = () => chat.evaluate((el) => getComputedStyle(el).outlineStyle);
    expect(await outline()).toBe("none");

    await page.getByRole("button", { name: "Network" }).focus();
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => {
      const el = document.activeElement as HTMLElement;
      const style = getComputedStyle(el);
      return { label: el.getAttribute("aria-label"), style: style.outlineStyle, width: style.outlineWidth, colour: style.outlineColor };
    });
    expect(focused).toEqual({ label: "Collapse Agent sessions", style: "solid", width: "2px", colour: "rgb(96, 165, 250)" });
    await shot(page, "keyboard-focus-dark");
  });
  it("shows keyboard focus on the Settings button and a screen's tabs, whose panel exists", async () => {
    const page = await open("light");
    await expect.poll(() => view(page)).toBe("main");
    await page.getByRole("button", { name: "Quillmar media" }).click();
    const tab = page.getByRole("tab", { name: "Images" });
    await tab.waitFor();
    const settings = page.getByRole("button", { name: "Settings", exact: true });
    await settings.focus();
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    const ring = (selector: string, pseudo?: string) =>
      page.evaluate(
        ([selector, pseudo]) => {
          const style = getComputedStyle(document.querySelector(selector)!, pseudo);
          return `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`;
        },
        [selector, pseudo] as const,
      );
    const focused = () => page.evaluate(() => document.activeElement?.textContent);
    await expect.poll(focused).toBe("Settings");
    await expect.poll(() => ring("button[aria-describedby]", "::after")).toBe("solid 2px rgb(37, 99, 235)");

    await page.keyboard.press("Tab");
    await expect.poll(focused).toBe("Images");
    await expect.poll(() => ring('[role="tab"][aria-selected="true"]')).toBe("solid 2px rgb(37, 99, 235)");
    const panel = await tab.getAttribute("aria-controls");
    expect(await page.locator(`[id="${panel}"]`).getAttribute("role")).toBe("tabpanel");
    await shot(page, "keyboard-focus-tabs-light");
  });
});
