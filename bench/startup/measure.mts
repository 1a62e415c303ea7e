// Start-up benchmark: time from process start to the first painted frame, and the proportional
// memory (PSS) of the whole process tree a few seconds after load, for the application and for
// the floor program, alternating, in the same private desktop.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

import { Desktop, appBinary, buildDir, sleep } from "../../tests/support/webdriver/harness";

const runs = Number(process.env.BENCH_RUNS ?? 10);
const settleMs = Number(process.env.BENCH_SETTLE_MS ?? 3000);
const floorBinary = join(buildDir, "bench/startup/startup-floor");

function children(): Map<number, number[]> {
  const map = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const list = map.get(ppid) ?? [];
      list.push(Number(entry));
      map.set(ppid, list);
    } catch {
      /* gone meanwhile */
    }
  }
  return map;
}

function treePssKiB(root: number): number {
  const tree = children();
  let total = 0;
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop()!;
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (m) total += Number(m[1]);
    } catch {
      /* gone meanwhile */
    }
    stack.push(...(tree.get(pid) ?? []));
  }
  return total;
}

async function once(desktop: Desktop, binary: string): Promise<{ ms: number; pssKiB: number }> {
  const start = process.hrtime.bigint();
  const proc = desktop.spawn(binary, []);
  await proc.waitForOutput("quillmar: first-paint", 60_000);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  await sleep(settleMs);
  const pssKiB = treePssKiB(proc.child.pid!);
  await proc.stop();
  return { ms, pssKiB };
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function main() {
  const desktop = await Desktop.start();
  try {
    // One warm-up of each so that neither pays for cold caches.
    await once(desktop, floorBinary);
    await once(desktop, appBinary);
    const floor: { ms: number; pssKiB: number }[] = [];
    const app: { ms: number; pssKiB: number }[] = [];
    for (let i = 0; i < runs; i++) {
      floor.push(await once(desktop, floorBinary));
      app.push(await once(desktop, appBinary));
    }
    const fMs = median(floor.map((r) => r.ms));
    const aMs = median(app.map((r) => r.ms));
    const fMiB = median(floor.map((r) => r.pssKiB)) / 1024;
    const aMiB = median(app.map((r) => r.pssKiB)) / 1024;
    const startRatio = aMs / fMs;
    const memDelta = aMiB - fMiB;
    console.log(`runs: ${runs} each, medians`);
    console.log(`start-up to first paint: app ${aMs.toFixed(0)} ms, floor ${fMs.toFixed(0)} ms, ratio ${startRatio.toFixed(3)} (target <= 1.15)`);
    console.log(`PSS of the process tree: app ${aMiB.toFixed(1)} MiB, floor ${fMiB.toFixed(1)} MiB, difference ${memDelta.toFixed(1)} MiB (target <= 40)`);
    const ok = startRatio <= 1.15 && memDelta <= 40;
    console.log(ok ? "startup: within targets" : "startup: OUTSIDE targets");
    process.exitCode = ok ? 0 : 1;
  } finally {
    await desktop.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
