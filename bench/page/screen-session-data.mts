// Sessions with data at the size other devices send, opened in Chromium: the longest task of the
// page's thread while the session opens (its records folded as the stream reader hands them over,
// then drawn), and while a large edit's card is opened; and whether the heap returns to its level
// once the session is left.
//   rewrite-8000, rewrite-20000  an edit of a file of that many lines, every line rewritten
//                                (target: each longest task under 100 ms)
//   message-20mb                 one agent message of 20 MB
//   deep-10000                   a tool call and a permission request whose input nests 10,000 levels
//                                (target: longest task under 200 ms, heap back within 2 MB)
//   SESSION_DATA_RUNS  rounds of each case (default 5; the median is printed, and the worst)
import { buildFixturePage, launchChromium, serveStatic } from "../../ui/tests/browser/harness";
import { median } from "./stats.mts";

const runs = Number(process.env.SESSION_DATA_RUNS ?? 5);
const heapSlack = 2 * 1024 * 1024;

const cases = [
  { name: "rewrite-8000", card: "big-edit", target: 100, heap: false },
  { name: "rewrite-20000", card: "big-edit", target: 100, heap: false },
  { name: "message-20mb", card: null, target: 200, heap: true },
  { name: "deep-10000", card: null, target: 200, heap: true },
];

const ms = (values: number[]) => `${median(values).toFixed(0)} ms (worst ${Math.max(...values).toFixed(0)})`;

async function main(): Promise<void> {
  const built = await buildFixturePage("session-transcript");
  const site = await serveStatic(built.dir);
  const browser = await launchChromium(["--js-flags=--expose-gc", "--enable-precise-memory-info"]);
  let ok = true;
  try {
    const page = await browser.newPage({ viewport: { width: 1160, height: 780 } });
    await page.goto(site.url + built.path);
    await page.waitForFunction(() => "transcriptBench" in window);
    const heap = () =>
      page.evaluate(async () => {
        for (let i = 0; i < 4; i++) {
          (window as unknown as { gc(): void }).gc();
          await new Promise((done) => setTimeout(done, 50));
        }
        return (performance as unknown as { memory: { usedJSHeapSize: number } }).memory.usedJSHeapSize;
      });
    // A round of the ordinary session to warm the engine up.
    await page.evaluate(() => window.transcriptBench.openCase("rewrite-8000"));
    await page.evaluate(() => window.transcriptBench.leave());
    for (const { name, card, target, heap: checkHeap } of cases) {
      const opens: number[] = [];
      const folds: number[] = [];
      const draws: number[] = [];
      const cards: number[] = [];
      const grown: number[] = [];
      for (let run = 0; run < runs; run++) {
        const before = await heap();
        const open = await page.evaluate((n) => window.transcriptBench.openCase(n), name);
        opens.push(open.longest);
        folds.push(open.fold);
        draws.push(open.draw);
        if (card) cards.push((await page.evaluate((id) => window.transcriptBench.openCard(id), card)).longest);
        await page.evaluate(() => window.transcriptBench.leave());
        grown.push((await heap()) - before);
      }
      let line = `session-data ${name}: longest task while the session opens ${ms(opens)} (longest read folded ${median(folds).toFixed(0)} ms, drawn ${median(draws).toFixed(0)} ms)`;
      if (card) line += `, while the card opens ${ms(cards)}`;
      line += `; target under ${target} ms (median of ${runs})`;
      const within = median(opens) < target && (cards.length === 0 || median(cards) < target);
      if (checkHeap) {
        const kept = median(grown);
        line += `; heap after leaving ${(kept / 1024 / 1024).toFixed(1)} MB above before (target under ${heapSlack / 1024 / 1024} MB)`;
        if (kept > heapSlack) ok = false;
      }
      console.log(line);
      if (!within) ok = false;
    }
  } finally {
    await browser.close();
    await site.close();
  }
  console.log(ok ? "session-data: within target" : "session-data: OUTSIDE target");
  if (!ok) process.exitCode = 1;
}

await main();
