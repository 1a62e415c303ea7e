// The Agents page, the model directory and the chat's model picker with 10,000 gateway models, in
// Chromium against the fake agent: the longest main-thread task while each screen or list opens
// (target under 200 ms), and the page's heap before the Agents page opened and after it was left.
//   AGENTS_BENCH_MODELS  gateway models (default 10,000)
//   AGENTS_BENCH_RUNS    opens of each screen, of which the median is printed (default 3)
import type { Page } from "playwright-core";
import { deviceFleet } from "../../tests/support/fake-agent/areas/devices";
import { buildPage, launchChromium, serveStatic, startFakeAgent } from "../../ui/tests/browser/harness";
import { median } from "./stats.mts";

const count = Number(process.env.AGENTS_BENCH_MODELS ?? 10_000);
const runs = Number(process.env.AGENTS_BENCH_RUNS ?? 3);
const targetMs = 200;

declare global {
  interface Window {
    longestTask: number;
    gc?: () => void;
  }
}

/** A fleet's worth of models: most serve chat, some are embeddings, some are only installed or offline. */
function gatewayModels(n: number) {
  const agents = ["claude-code", "codex", "opencode", "pi", "hermes", "openclaw", "continue", "copilot"];
  return Array.from({ length: n }, (_, i) => {
    const device = `device-${i % 40}`;
    const model = `family-${i % 97}/model-${i}:q4`;
    return {
      name: `${device}/${model}`,
      node: device,
      computer: device,
      runtime: "ollama",
      runtimeDisplayName: "Ollama",
      model,
      modality: i % 5 === 0 ? "embeddings" : "chat",
      state: i % 3 === 0 ? "installed" : "serving",
      worksWith: agents.slice(0, 1 + (i % agents.length)),
      online: i % 11 !== 0,
    };
  });
}

/** The longest main-thread task while `act` runs and the page settles after it. */
async function longestDuring(page: Page, act: () => Promise<void>): Promise<number> {
  await page.evaluate(() => (window.longestTask = 0));
  await act();
  await page.waitForTimeout(1_000);
  return page.evaluate(() => window.longestTask);
}

async function settings(page: Page, label: string): Promise<void> {
  await page.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: label }).click();
}

async function heapMb(page: Page): Promise<number> {
  return page.evaluate(async () => {
    for (let i = 0; i < 3; i++) {
      window.gc?.();
      await new Promise((r) => setTimeout(r, 100));
    }
    return (performance as Performance & { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize / 1e6;
  });
}

async function main(): Promise<void> {
  const site = await serveStatic(await buildPage());
  const agent = await startFakeAgent();
  const browser = await launchChromium(["--js-flags=--expose-gc", "--enable-precise-memory-info"]);
  const cases = new Map<string, number[]>();
  const record = (name: string, ms: number) => cases.set(name, [...(cases.get(name) ?? []), ms]);
  const heaps: [number, number][] = [];
  try {
    await agent.control("reset", {});
    await agent.control("state", { ...deviceFleet(), gatewayModels: { models: gatewayModels(count) } });
    const context = await browser.newContext({ viewport: { width: 1160, height: 780 } });
    await context.addInitScript(() => {
      window.longestTask = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
      }).observe({ type: "longtask" });
    });
    const page = await context.newPage();
    await page.goto(site.url, { waitUntil: "domcontentloaded" });
    await page.getByTestId("connecting-veil").waitFor({ state: "detached", timeout: 120_000 });
    await page.getByRole("button", { name: "Settings" }).click();
    await settings(page, "User");
    await page.waitForTimeout(2_000);

    for (let run = 0; run < runs; run++) {
      await settings(page, "User");
      await page.waitForTimeout(500);
      const before = await heapMb(page);
      record(
        "Agents page opens",
        await longestDuring(page, async () => {
          await settings(page, "Agents");
          await page.getByTestId("integration-codex").waitFor();
        }),
      );
      for (const [card, button] of [
        ["integration-claude-code", "Use with a model…"],
        ["integration-codex", "Change model"],
      ] as const) {
        record(
          `"${button}" dialog opens`,
          await longestDuring(page, async () => {
            await page.getByTestId(card).getByRole("button", { name: button }).click();
            await page.getByRole("dialog").waitFor();
          }),
        );
        record(
          `  its model list opens (${card === "integration-codex" ? "editor" : "launch"})`,
          await longestDuring(page, async () => {
            await page.getByRole("dialog").getByRole("combobox").last().click();
            await page.getByRole("listbox").waitFor();
          }),
        );
        await page.keyboard.press("Escape");
        await page.getByRole("listbox").waitFor({ state: "detached" });
        await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
        await page.getByRole("dialog").waitFor({ state: "detached" });
      }
      await settings(page, "User");
      await page.waitForTimeout(500);
      heaps.push([before, await heapMb(page)]);

      record(
        "model directory opens",
        await longestDuring(page, async () => {
          await settings(page, "Models");
          await page.getByRole("cell", { name: /^device-0\// }).first().waitFor();
        }),
      );
      record(
        "  and scrolls to its end",
        await longestDuring(page, async () => {
          await page.getByRole("main").evaluate((main) => {
            const scroller = [...main.querySelectorAll<HTMLElement>("*")].find((el) => el.scrollHeight > el.clientHeight + 100 && getComputedStyle(el).overflowY === "auto");
            scroller?.scrollTo({ top: scroller.scrollHeight });
          });
          await page.waitForTimeout(200);
        }),
      );
      const drawn = await page.getByRole("row").count();
      if (drawn > 200) throw new Error(`the directory draws ${drawn} rows of ${count} models`);

      // The chat's model picker lists the same models, those that serve chat.
      await page.getByRole("button", { name: "Chat", exact: true }).click();
      await page.getByTestId("chat-screen").waitFor();
      await page.waitForTimeout(500);
      record(
        "chat's model picker opens",
        await longestDuring(page, async () => {
          await page.locator("[data-testid=chat-screen] button[aria-haspopup=menu]").click();
          await page.getByRole("menu").waitFor();
        }),
      );
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Settings" }).click();
    }

    let ok = true;
    console.log(`agents: ${count} gateway models, longest main-thread task (median of ${runs} opens; target under ${targetMs} ms)`);
    for (const [name, values] of cases) {
      const ms = median(values);
      ok &&= ms < targetMs;
      console.log(`  ${name.padEnd(34)} ${ms.toFixed(0).padStart(5)} ms  (${values.map((v) => v.toFixed(0)).join(", ")})`);
    }
    const [first, last] = [heaps[0]!, heaps[heaps.length - 1]!];
    console.log(`  heap before and after the Agents page, MB: ${heaps.map(([b, a]) => `${b.toFixed(1)} → ${a.toFixed(1)}`).join(", ")}`);
    // The screen keeps nothing once left: the heap is back within a few megabytes of where it was.
    const heapOk = last[1] <= first[0] + 5;
    console.log(`agents-longest-task-ms ${Math.max(...[...cases.values()].map(median)).toFixed(0)}`);
    console.log(ok && heapOk ? "agents: within target" : "agents: OUTSIDE target");
    if (!ok || !heapOk) process.exitCode = 1;
  } finally {
    await browser.close();
    await agent.stop();
    await site.close();
  }
}

await main();
