// Opening a session with a 2,000-item transcript and appending one event to it, against the
// same on a 20-item transcript, in Chromium: appending must stay at most twice the cost, and
// opening must scale no worse than linearly.
//   SESSION_BENCH_RUNS     alternating opens of each size (default 5)
//   SESSION_BENCH_APPENDS  events appended after each open (default 200, the first 20 to warm up)
import { buildFixturePage, launchChromium, serveStatic } from "../../ui/tests/browser/harness";
import { median, trimmedMean } from "./stats.mts";

const runs = Number(process.env.SESSION_BENCH_RUNS ?? 5);
const appends = Number(process.env.SESSION_BENCH_APPENDS ?? 200);
const short = 20;
const long = 2000;

async function main(): Promise<void> {
  const built = await buildFixturePage("session-transcript");
  const site = await serveStatic(built.dir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1160, height: 780 } });
    await page.goto(site.url + built.path);
    await page.waitForFunction(() => "transcriptBench" in window);
    const round = (items: number) =>
      page.evaluate(
        ({ items, appends }) => {
          const open = window.transcriptBench.open(items);
          const shown = window.transcriptBench.items();
          return { open, shown, append: window.transcriptBench.append(appends).slice(20) };
        },
        { items, appends },
      );
    // A round of each to warm the engine up.
    await round(short);
    await round(long);
    const opens = new Map<number, number[]>([[short, []], [long, []]]);
    const appended = new Map<number, number[]>([[short, []], [long, []]]);
    for (let run = 0; run < runs; run++) {
      for (const items of [short, long]) {
        const result = await round(items);
        if (result.shown !== items) throw new Error(`the transcript holds ${result.shown} items instead of ${items}`);
        opens.get(items)!.push(result.open);
        appended.get(items)!.push(trimmedMean(result.append));
      }
    }
    const open = { short: median(opens.get(short)!), long: median(opens.get(long)!) };
    const append = { short: median(appended.get(short)!), long: median(appended.get(long)!) };
    const openRatio = open.long / open.short;
    const appendRatio = append.long / append.short;
    console.log(`session: open ${short} items ${open.short.toFixed(2)} ms, ${long} items ${open.long.toFixed(1)} ms (median of ${runs})`);
    console.log(`session-open-ratio-${long}-to-${short} ${openRatio.toFixed(1)} (target at most ${long / short}, linear)`);
    console.log(`session: append one event to ${short} items ${append.short.toFixed(3)} ms, to ${long} items ${append.long.toFixed(3)} ms (median over ${runs} runs of the trimmed mean of ${appends - 20} events)`);
    console.log(`session-append-ratio-${long}-to-${short} ${appendRatio.toFixed(2)} (target at most 2.00)`);
    if (openRatio > long / short || appendRatio > 2) process.exitCode = 1;
  } finally {
    await browser.close();
    await site.close();
  }
}

await main();
