import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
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

const hoursAgo = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString();

const fleet = {
  nodes: [
    { hostname: "studio", online: true, thisDevice: true, daemonVersion: "v2.17.5" },
    { hostname: "Zoë’s MacBook Pro", online: true, daemonVersion: "v2.17.5" },
    { hostname: "Pixel-7", online: true, daemonVersion: "v2.17.5" },
    { hostname: "old-workstation-under-the-stairs-with-a-long-name", online: true, daemonVersion: "v2.9.0", updateRequired: true },
    { hostname: "nas-box", online: false, badge: "Lab", lastSeen: hoursAgo(26), daemonVersion: "v2.16.1", updateAvailable: true },
    { hostname: "raspberrypi", online: true, badge: "Lab", daemonVersion: "v2.17.5" },
    { hostname: "gpu-server-01", online: false, badge: "Lab", daemonVersion: "" },
  ],
  capabilities: [
    { node: "studio", identifier: "library/qwen3:8b", modality: "chat", state: "serving" },
    { node: "studio", identifier: "flux-schnell", modality: "image", state: "serving" },
    { node: "raspberrypi", identifier: "whisper-small", modality: "speechToText", state: "serving" },
  ],
  profiles: [{ hostname: "Zoë’s MacBook Pro", profile: { gpuName: "Apple M3 Max (unified memory)" } }],
  gatewayModels: { models: [{ name: "lms-gemma", node: "Zoë’s MacBook Pro", runtime: "lmstudio", runtimeDisplayName: "LM Studio", model: "lmstudio-community/gemma-3-12b" }] },
};

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

/** The map's devices whose accessible name does not hold their visible text, by axe-core. */
async function nameMismatches(page: Page): Promise<string[]> {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: unknown, options: unknown): Promise<{ violations: { nodes: { target: string[] }[] }[] }> } }).axe;
    const result = await axe.run(
      { include: [['svg[aria-label="Your devices as a network"]']] },
      { runOnly: { type: "rule", values: ["label-content-name-mismatch"] } },
    );
    return result.violations.flatMap((violation) => violation.nodes.map((node) => node.target.join(" ")));
  });
}

describe("the network screen", () => {
  it.each(["dark", "light"] as const)("shows the map and the list in the %s scheme", async (scheme) => {
    await stack.agent.control("reset", {});
    await stack.agent.control("state", fleet);
    const context = await stack.browser.newContext({ colorScheme: scheme, viewport: { width: 1160, height: 780 }, reducedMotion: "reduce" });
    await context.addInitScript(() => localStorage.removeItem("quillmar.network.view"));
    const page = await context.newPage();
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(stack.site.url, { waitUntil: "domcontentloaded" });

    const map = page.getByRole("group", { name: "Your devices as a network" });
    await map.getByRole("button", { name: "studio, 2 models, online and serving" }).waitFor();
    await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
    await page.getByText("5 of 7 devices online · 4 models serving").waitFor();
    await page.screenshot({ path: join(artifactsDir, `network-map-${scheme}.png`) });

    // Every device square lies inside the drawn map.
    const inside = await page.evaluate(() => {
      const svg = document.querySelector('svg[aria-label="Your devices as a network"]')!.getBoundingClientRect();
      return Array.from(document.querySelectorAll(".network-device rect")).every((rect) => {
        const box = rect.getBoundingClientRect();
        return box.left >= svg.left && box.right <= svg.right && box.top >= svg.top && box.bottom <= svg.bottom;
      });
    });
    expect(inside).toBe(true);
    // Each device's accessible name holds what it shows.
    expect(await nameMismatches(page)).toEqual([]);

    await page.getByRole("button", { name: "List" }).click();
    await page.getByRole("region", { name: "Lab" }).waitFor();
    await page.screenshot({ path: join(artifactsDir, `network-list-${scheme}.png`) });
    expect(await page.evaluate(() => localStorage.getItem("quillmar.network.view"))).toBe("list");

    await page.getByRole("button", { name: /^Pixel-7/ }).click();
    await expect.poll(() => page.locator("main").getAttribute("data-screen")).toBe("device");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("opens at once with a host name of 100,000 characters, drawn cut", async () => {
    const name = `huge-${"x".repeat(100_000)}`;
    await stack.agent.control("reset", {});
    await stack.agent.control("state", { ...fleet, nodes: [...fleet.nodes, { hostname: name, online: true, daemonVersion: `v${"9".repeat(100_000)}` }] });
    const context = await stack.browser.newContext({ viewport: { width: 1160, height: 780 }, reducedMotion: "reduce" });
    await context.addInitScript(() => localStorage.removeItem("quillmar.network.view"));
    const page = await context.newPage();
    await page.goto(stack.site.url, { waitUntil: "domcontentloaded" });
    const map = page.getByRole("group", { name: "Your devices as a network" });
    const device = map.getByRole("button", { name: `${name.slice(0, 31)}…, online` });
    await device.waitFor({ timeout: 10_000 });
    expect(await device.locator("title").textContent()).toBe(`${name.slice(0, 255)}…`);
    const longest = await page.evaluate(() => Math.max(...Array.from(document.querySelectorAll("svg text")).map((text) => text.textContent!.length)));
    expect(longest).toBeLessThanOrEqual(32);
    expect(await nameMismatches(page)).toEqual([]);
    await page.getByRole("button", { name: "List" }).click();
    await page.getByTitle(`${name.slice(0, 255)}…`).waitFor({ timeout: 10_000 });
    await context.close();
  });
});
