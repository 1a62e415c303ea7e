// The Network screen over 10,000 devices, in Chromium: the longest task of the page's main thread
// while the map, and then the list, opens (target under 200 ms each), and the script heap after
// leaving each, against its level before the screen opened (target: back within 2 MiB).
//   NETWORK_BENCH_DEVICES  devices in the fleet (default 10000)
//   NETWORK_BENCH_RUNS     opens of each view to take the median of (default 5)
import { buildFixturePage, launchChromium, serveStatic } from "../../ui/tests/browser/harness";
import { median } from "./stats.mts";

const devices = Number(process.env.NETWORK_BENCH_DEVICES ?? 10_000);
const runs = Number(process.env.NETWORK_BENCH_RUNS ?? 5);
const longestTaskTarget = 200;
const heapTarget = 2;

async function main(): Promise<void> {
  const built = await buildFixturePage("network-devices");
  const site = await serveStatic(built.dir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1160, height: 780 } });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    /** CPU time of the page's main thread so far, in ms: unlike a task's length, it does not grow
     *  when the machine is busy with other work. */
    const threadMs = async () => {
      const { metrics } = (await cdp.send("Performance.getMetrics")) as { metrics: { name: string; value: number }[] };
      return (metrics.find((m) => m.name === "ThreadTime")?.value ?? 0) * 1000;
    };
    const heapMiB = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return ((await cdp.send("Runtime.getHeapUsage")) as { usedSize: number }).usedSize / 2 ** 20;
    };
    await page.goto(site.url + built.path);
    await page.waitForFunction(() => "networkBench" in window);
    await page.evaluate((count) => window.networkBench.load(count), devices);

    /** Opens `view` in a task of its own and answers that task's time and the longest task until
     *  the page has drawn twice and rested a little. */
    const openOnce = (view: "map" | "list") =>
      page.evaluate(
        (view) =>
          new Promise<{ open: number; longest: number }>((resolve) => {
            let longest = 0;
            const observer = new PerformanceObserver((list) => {
              for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
            });
            observer.observe({ type: "longtask" });
            let open = 0;
            setTimeout(() => {
              open = window.networkBench.open(view);
              requestAnimationFrame(() =>
                requestAnimationFrame(() =>
                  setTimeout(() => {
                    for (const entry of observer.takeRecords()) longest = Math.max(longest, entry.duration);
                    observer.disconnect();
                    resolve({ open, longest: Math.max(longest, open) });
                  }, 300),
                ),
              );
            });
          }),
        view,
      );

    let ok = true;
    for (const view of ["map", "list"] as const) {
      // One open to warm the engine up.
      await openOnce(view);
      await page.evaluate(() => window.networkBench.close());
      const before = await heapMiB();
      const longest: number[] = [];
      const opens: number[] = [];
      const cpu: number[] = [];
      let opened = 0;
      for (let run = 0; run < runs; run++) {
        const cpuBefore = await threadMs();
        const result = await openOnce(view);
        cpu.push((await threadMs()) - cpuBefore);
        longest.push(result.longest);
        opens.push(result.open);
        if (run === 0) opened = await heapMiB();
        await page.evaluate(() => window.networkBench.close());
      }
      const after = await heapMiB();
      const task = median(longest);
      const left = after - before;
      console.log(
        `network ${view}, ${devices} devices: open ${median(opens).toFixed(0)} ms, main thread CPU ${median(cpu).toFixed(0)} ms, longest task ${task.toFixed(0)} ms (median of ${runs}: ${longest.map((t) => t.toFixed(0)).join(", ")}); ` +
          `script heap ${before.toFixed(1)} MiB before, ${opened.toFixed(1)} MiB open, ${after.toFixed(1)} MiB after leaving`,
      );
      console.log(`network-${view}-${devices}-longest-task-ms ${task.toFixed(0)} (target under ${longestTaskTarget})`);
      console.log(`network-${view}-${devices}-heap-left-mib ${left.toFixed(2)} (target under ${heapTarget})`);
      ok &&= task < longestTaskTarget && left < heapTarget;
    }
    if (!ok) process.exitCode = 1;
  } finally {
    await browser.close();
    await site.close();
  }
}

await main();
