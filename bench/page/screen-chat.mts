// Appending one streamed token to the chat's reply on a 500-message conversation
// against a 5-message one, in Chromium: the long conversation must stay smooth
// (target: at most twice the cost).
//   CHAT_BENCH_TOKENS  tokens measured per run (default 300, after 50 to warm up)
//   CHAT_BENCH_RUNS    alternating runs of each size (default 5)
import { buildFixturePage, launchChromium, serveStatic } from "../../ui/tests/browser/harness";
import { median, trimmedMean } from "./stats.mts";

const tokens = Number(process.env.CHAT_BENCH_TOKENS ?? 300);
const runs = Number(process.env.CHAT_BENCH_RUNS ?? 5);

async function main(): Promise<void> {
  const built = await buildFixturePage("chat-stream");
  const site = await serveStatic(built.dir);
  const browser = await launchChromium();
  try {
    const perSize = new Map<number, number[]>([
      [5, []],
      [500, []],
    ]);
    for (let round = 0; round < runs; round++) {
      for (const messages of perSize.keys()) {
        const page = await browser.newPage({ viewport: { width: 1160, height: 780 } });
        await page.goto(`${site.url}${built.path}?messages=${messages}`);
        await page.getByRole("log").waitFor();
        const shown = await page.evaluate(() => document.querySelectorAll("[data-role]").length);
        if (shown < messages - messages / 5) throw new Error(`the page shows ${shown} bubbles for ${messages} messages`);
        await page.evaluate(() => window.appendTokens(50));
        const times = await page.evaluate((count) => window.appendTokens(count), tokens);
        perSize.get(messages)!.push(trimmedMean(times));
        await page.close();
      }
    }
    const small = median(perSize.get(5)!);
    const large = median(perSize.get(500)!);
    const ratio = large / small;
    console.log(`chat: one streamed token on 5 messages ${small.toFixed(3)} ms, on 500 messages ${large.toFixed(3)} ms (median over ${runs} runs of the trimmed mean of ${tokens} tokens)`);
    console.log(`chat-token-ratio-500-to-5 ${ratio.toFixed(2)} (target at most 2.00)`);
    if (ratio > 2) process.exitCode = 1;
  } finally {
    await browser.close();
    await site.close();
  }
}

await main();
