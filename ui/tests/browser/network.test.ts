import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { join } from "node:path";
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
    await map.getByRole("button", { name: "studio, online, serving 2 models" }).waitFor();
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

    await page.getByRole("button", { name: "List" }).click();
    await page.getByRole("region", { name: "Lab" }).waitFor();
    await page.screenshot({ path: join(artifactsDir, `network-list-${scheme}.png`) });
    expect(await page.evaluate(() => localStorage.getItem("quillmar.network.view"))).toBe("list");

    await page.getByRole("button", { name: /^Pixel-7/ }).click();
    await expect.poll(() => page.locator("main").getAttribute("data-screen")).toBe("device");
    expect(errors).toEqual([]);
    await context.close();
  });
});
