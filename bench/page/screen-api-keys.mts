// Opening Settings › API keys with 10,000 keys against opening it with 10, in Chromium over the
// page as it ships: the longest main-thread task from the click until the rows are drawn and the
// page is quiet (target: a median under 200 ms), and the JavaScript heap before, on and after the
// screen, after a full collection each, and after a second visit.
// The fake agent runs in this process on a free port; the page's requests to the agent's fixed
// address are sent there, so the benchmark needs no lock on that port.
//   KEYS_BENCH_RUNS   opens of each size (default 5, after one to warm up)
import type { Page } from "playwright-core";
import { createFakeAgent } from "../../tests/support/fake-agent/index";
import { buildPage, launchChromium, serveStatic } from "../../ui/tests/browser/harness";
import { median } from "./stats.mts";

const runs = Number(process.env.KEYS_BENCH_RUNS ?? 5);
const target = 200;
const sizes = [10, 10_000];

declare global {
  interface Window {
    longTasks: { start: number; duration: number }[];
  }
}

function keys(count: number) {
  const scopes = [["models"], ["models", "tools"], ["tools"], ["models", "fleet"]];
  return Array.from({ length: count }, (_, i) => ({
    identifier: `key-${i}`,
    label: `Tool ${i} on laptop-${i % 97}`,
    scopes: scopes[i % scopes.length],
    defaultModel: i % 3 === 0 ? "" : `qwen3:${(i % 5) + 1}b`,
    lastUsedAt: i % 4 === 0 ? "" : new Date(Date.now() - i * 60_000).toISOString(),
    expired: i % 50 === 0,
  }));
}

const quiet = (page: Page) => page.waitForTimeout(1_000);

/** The heap in use after a full collection, in MB. */
async function heapMb(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
  await cdp.detach();
  return usedSize / 1e6;
}

const settingsButton = (page: Page, name: string) => page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name, exact: true });

/** Opens the screen and answers the longest task from the click until the page is quiet. */
async function openKeys(page: Page, count: number): Promise<number> {
  const from = await page.evaluate(() => performance.now());
  await settingsButton(page, "API keys").click();
  // A plain look for the first row: the locators' accessibility queries would run on the main thread measured.
  await page.waitForFunction((first) => document.querySelector('[role="table"] [role="cell"]')?.textContent?.startsWith(first), count > 0 ? "Tool 0 on laptop-0" : "No keys yet");
  await quiet(page);
  const longest = await page.evaluate((start) => Math.max(0, ...window.longTasks.filter((task) => task.start >= start).map((task) => task.duration)), from);
  const rows = await page.locator('[role="row"]').count();
  if (rows > 200) throw new Error(`the screen drew ${rows} rows for ${count} keys`);
  return longest;
}

async function main(): Promise<void> {
  const agent = await createFakeAgent();
  const port = await agent.listen(0);
  const site = await serveStatic(await buildPage());
  const browser = await launchChromium();
  try {
    const longest = new Map<number, number[]>(sizes.map((size) => [size, []]));
    const heap = new Map<number, { before: number; shown: number; after: number; again: number }[]>(sizes.map((size) => [size, []]));
    for (let run = 0; run <= runs; run++) {
      for (const size of sizes) {
        agent.update({ gatewayKeys: keys(size) });
        const context = await browser.newContext({ viewport: { width: 1160, height: 780 } });
        await context.route("http://127.0.0.1:36121/**", (route) =>
          route.continue({ url: route.request().url().replace("127.0.0.1:36121", `127.0.0.1:${port}`) }),
        );
        await context.addInitScript(() => {
          window.longTasks = [];
          new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) window.longTasks.push({ start: entry.startTime, duration: entry.duration });
          }).observe({ type: "longtask", buffered: true });
        });
        const page = await context.newPage();
        await page.goto(site.url, { waitUntil: "domcontentloaded" });
        await page.getByTestId("connecting-veil").waitFor({ state: "detached" });
        await page.getByRole("button", { name: /^Settings/ }).click();
        await settingsButton(page, "Agents").waitFor();
        await quiet(page);
        const before = await heapMb(page);
        const task = await openKeys(page, size);
        const shown = await heapMb(page);
        await settingsButton(page, "User").click();
        await page.getByRole("heading", { name: "User", level: 1 }).waitFor();
        await quiet(page);
        const after = await heapMb(page);
        // A second visit: the store keeps the keys of the last read, and a visit adds nothing more.
        await openKeys(page, size);
        await settingsButton(page, "User").click();
        await page.getByRole("heading", { name: "User", level: 1 }).waitFor();
        await quiet(page);
        const again = await heapMb(page);
        // The first round warms the engine and the caches up.
        if (run > 0) {
          longest.get(size)!.push(task);
          heap.get(size)!.push({ before, shown, after, again });
        }
        await context.close();
      }
    }
    let ok = true;
    for (const size of sizes) {
      const tasks = longest.get(size)!;
      const worst = Math.max(...tasks);
      const heaps = heap.get(size)!;
      const mb = (pick: (h: { before: number; shown: number; after: number; again: number }) => number) => median(heaps.map(pick)).toFixed(1);
      console.log(
        `api keys: open with ${size} keys, longest task median ${median(tasks).toFixed(0)} ms, worst ${worst.toFixed(0)} ms (${tasks.map((t) => t.toFixed(0)).join(", ")}); ` +
          `heap ${mb((h) => h.before)} MB before, ${mb((h) => h.shown)} MB on the screen, ${mb((h) => h.after)} MB after leaving, ${mb((h) => h.again)} MB after a second visit`,
      );
      if (size === 10_000) {
        console.log(`api-keys-10000-longest-task-ms ${median(tasks).toFixed(0)} (median of ${tasks.length} opens; target under ${target})`);
        if (median(tasks) >= target) ok = false;
      }
    }
    if (!ok) process.exitCode = 1;
  } finally {
    await browser.close();
    await site.close();
    await agent.close();
  }
}

await main();
