// Bridge benchmark: sequential invoke round trips per second with a small JSON argument, and the
// time to read a 16 MiB file through the fs plugin, in the real application driven by WebDriver,
// against the floor program (a bare script message with reply, a bare call over a second custom
// scheme, a bare 16 MiB custom-scheme response) run in the same private desktop.
import { writeFileSync } from "node:fs";
import { join } from "node:path";

import { AppSession, Desktop, buildDir, sleep } from "../../tests/support/webdriver/harness";

// Round trips go at one of two paces for a second or two at a time (about 0.3 and 0.5 ms here, in
// the floor as in the application); runs of 10,000 calls (3-5 s) average over both, where runs of
// 2,000 each caught one. Even so each side's runs spread by a fifth or more around their median,
// and the median of five moved the invoke's ratio by a tenth from one run of the benchmark to the
// next; the median of nine holds it closer.
const runs = Number(process.env.BENCH_RUNS ?? 9);
const calls = Number(process.env.BENCH_CALLS ?? 10000);
const payloadBytes = 16 << 20;
const floorBinary = join(buildDir, "bench/bridge/bridge-floor");

interface Run {
  roundTripsPerSecond: number;
  payloadMs: number;
}

interface FloorRun extends Run {
  postsPerSecond: number;
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// One floor process per run, so that floor and application runs alternate and share the
// machine's load; each process warms up before its measured run.
async function floorRun(desktop: Desktop): Promise<FloorRun> {
  const proc = desktop.spawn(floorBinary, ["1", String(calls)]);
  await proc.waitForOutput('bridge-floor: {"done":true}', 120_000);
  await proc.stop();
  const line = proc.output.split("\n").find((l) => l.startsWith('bridge-floor: {"roundTrips'));
  if (!line) throw new Error(`the floor printed no figures:\n${proc.output}`);
  return JSON.parse(line.slice("bridge-floor: ".length)) as FloorRun;
}

async function measure(desktop: Desktop): Promise<{ floor: FloorRun[]; app: Run[] }> {
  const file = join(desktop.dirs.root, "payload.bin");
  writeFileSync(file, Buffer.alloc(payloadBytes, "q"));
  const answers = join(desktop.dirs.root, "dialog-answers.json");
  writeFileSync(answers, JSON.stringify({ open: file }));
  const session = await AppSession.start(desktop, { env: { QUILLMAR_TEST_DIALOG_ANSWERS: answers, QUILLMAR_TEST_DRAW_AS_USERS: "1" } });
  try {
    for (let i = 0; ; i++) {
      const ready = await session
        .execute<boolean>("return typeof window.__QUILLMAR__?.invoke === 'function';")
        .catch(() => false);
      if (ready) break;
      if (i > 200) throw new Error("the bridge global never appeared");
      await sleep(100);
    }
    const picked = await session.execute<string>(
      "return window.__QUILLMAR__.invoke('plugin:dialog|open', { options: { title: 'Pick' } });",
    );
    if (picked !== file) throw new Error(`the dialog answered ${JSON.stringify(picked)}`);
    // Warm-up of the page's code, as the floor's process has its own.
    await session.execute(`return (async () => {
      const g = window.__QUILLMAR__;
      for (let i = 0; i < 50; i++) await g.invoke("plugin:app|version", {});
      await g.invoke("plugin:fs|read_file", { path: arguments[0] });
    })();`, file);
    const floor: FloorRun[] = [];
    const app: Run[] = [];
    for (let r = 0; r < runs; r++) {
      floor.push(await floorRun(desktop));
      const run = await session.execute<Run & { length: number }>(
        `return (async () => {
          const g = window.__QUILLMAR__, calls = arguments[1];
          // Steady-state cost: two seconds of untimed calls first, as in the floor; this run
          // starts after the floor's, with the application idle meanwhile.
          for (const warm = performance.now(); performance.now() - warm < 2000; ) await g.invoke("plugin:app|version", {});
          let t = performance.now();
          for (let i = 0; i < calls; i++) await g.invoke("plugin:app|version", {});
          const roundTripsPerSecond = calls / ((performance.now() - t) / 1000);
          await g.invoke("plugin:fs|read_file", { path: arguments[0] });
          t = performance.now();
          const bytes = await g.invoke("plugin:fs|read_file", { path: arguments[0] });
          const payloadMs = performance.now() - t;
          return { roundTripsPerSecond, payloadMs, length: bytes.byteLength };
        })();`,
        file,
        calls,
      );
      if (run.length !== payloadBytes) throw new Error(`read_file answered ${run.length} bytes`);
      app.push({ roundTripsPerSecond: run.roundTripsPerSecond, payloadMs: run.payloadMs });
    }
    return { floor, app };
  } finally {
    await session.close();
  }
}

async function main() {
  const desktop = await Desktop.start();
  try {
    const { floor, app } = await measure(desktop);
    const fRate = median(floor.map((r) => r.roundTripsPerSecond));
    const pRate = median(floor.map((r) => r.postsPerSecond));
    const aRate = median(app.map((r) => r.roundTripsPerSecond));
    const fMs = median(floor.map((r) => r.payloadMs));
    const aMs = median(app.map((r) => r.payloadMs));
    // Time per round trip, so that both ratios read "how many times the floor's cost".
    const tripRatio = fRate / aRate;
    const postRatio = pRate / aRate;
    const payloadRatio = aMs / fMs;
    console.log(`runs: ${runs} each (${calls} round trips per run), medians`);
    console.log(
      `invoke round trips: app ${aRate.toFixed(0)}/s (${(1000 / aRate).toFixed(3)} ms), ` +
        `floor ${fRate.toFixed(0)}/s (${(1000 / fRate).toFixed(3)} ms), ratio ${tripRatio.toFixed(2)} (target <= 2)`,
    );
    console.log(
      `invoke against the bare custom-scheme POST: floor ${pRate.toFixed(0)}/s (${(1000 / pRate).toFixed(3)} ms), ` +
        `ratio ${postRatio.toFixed(2)} (target <= 1.2)`,
    );
    console.log(
      `16 MiB read_file: app ${aMs.toFixed(0)} ms, floor ${fMs.toFixed(0)} ms, ratio ${payloadRatio.toFixed(2)} (target <= 1.3)`,
    );
    const ok = tripRatio <= 2 && postRatio <= 1.2 && payloadRatio <= 1.3;
    const range = (xs: number[], digits: number) =>
      `${Math.min(...xs).toFixed(digits)}-${Math.max(...xs).toFixed(digits)}`;
    console.log(
      `spread over runs: round trips/s app ${range(app.map((r) => r.roundTripsPerSecond), 0)}, ` +
        `floor ${range(floor.map((r) => r.roundTripsPerSecond), 0)}, ` +
        `bare POST ${range(floor.map((r) => r.postsPerSecond), 0)}; ` +
        `payload ms app ${range(app.map((r) => r.payloadMs), 0)}, floor ${range(floor.map((r) => r.payloadMs), 0)}`,
    );
    console.log(ok ? "bridge: within targets" : "bridge: OUTSIDE targets");
    process.exitCode = ok ? 0 : 1;
  } finally {
    await desktop.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
