// The page's start-up cost: its production bundle as the executable embeds it (brotli), and the
// time from process start to the root view's first frame in the application against the time
// from process start to the first frame of the start-up floor program (a bare WebKitGTK window
// with one small page), alternating in the same private desktop.
//
// Both times run from the kernel's record of the process start, so the WebDriver session that
// starts the application costs it nothing.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { constants, brotliCompressSync } from "node:zlib";

import { AppSession, Desktop, appBinary, buildDir, sleep, uiDist } from "../../tests/support/webdriver/harness";

// The floor's first paint moves between benchmark runs by more than the target's margin (710-820 ms
// in one run, 830-920 in the one before, the same build): the median of nine holds it closer.
const runs = Number(process.env.BENCH_RUNS ?? 9);
const floorBinary = join(buildDir, "bench/startup/startup-floor");
const TARGET_RATIO = 1.2;

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

function bundleSize(): void {
  let plain = 0;
  let packed = 0;
  const rows: string[] = [];
  for (const file of files(uiDist).sort()) {
    const bytes = readFileSync(file);
    const compressed = brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    }).length;
    plain += bytes.length;
    packed += compressed;
    rows.push(`  ${relative(uiDist, file).padEnd(40)} ${String(compressed).padStart(9)} ${String(bytes.length).padStart(10)}`);
  }
  console.log(`page bundle: ${packed} bytes compressed, ${plain} plain`);
  console.log(rows.join("\n"));
  console.log(`page-bundle-brotli-bytes ${packed}`);
  // The first chunk: the page's script that runs the root, which the page shell's own script loads
  // after the first frame, with the chunks it imports; and beside it what the window needs for its
  // first frame (the page shell, its style sheet and its own script).
  const shell = readFileSync(join(uiDist, "index.html"), "utf8");
  const named = [...shell.matchAll(/(?:src|href)="\/([^"]+\.(?:js|css))"/g)].map((m) => m[1]);
  const text = (file: string) => readFileSync(join(uiDist, file), "utf8");
  const started = named
    .filter((file) => file.endsWith(".js"))
    .flatMap((file) => [...text(file).matchAll(/import\(\s*[`"']\.\/([^`"']+\.js)[`"']\s*\)/g)].map((m) => `assets/${m[1]}`));
  const chunk = new Set<string>();
  const visit = (file: string) => {
    if (chunk.has(file) || named.includes(file)) return;
    chunk.add(file);
    for (const m of text(file).matchAll(/from\s*[`"']\.\/([^`"']+\.js)[`"']/g)) visit(`assets/${m[1]}`);
  };
  started.forEach(visit);
  const brotli = (file: string) => {
    const bytes = readFileSync(join(uiDist, file));
    return brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    }).length;
  };
  const plainOf = (files: string[]) => files.reduce((a, f) => a + statSync(join(uiDist, f)).size, 0);
  const brotliOf = (files: string[]) => files.reduce((a, f) => a + brotli(f), 0);
  const firstFrame = ["index.html", ...named];
  console.log(
    `first chunk (${[...chunk].join(", ")}): ${plainOf([...chunk])} bytes, ${brotliOf([...chunk])} brotli; ` +
      `before it, for the first frame (${firstFrame.join(", ")}): ${brotliOf(firstFrame)} bytes brotli`,
  );
  console.log(`page-first-chunk-brotli-bytes ${brotliOf([...chunk])}`);
}

const ticksPerSecond = 100; // USER_HZ, fixed for /proc on Linux

/** Milliseconds since boot now, and at the start of process `pid`, on the kernel's boot clock. */
const uptimeMs = () => Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
function startedMs(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]) * 1000) / ticksPerSecond;
}

/** The application process the driver started: its child running the application's binary. */
function appProcess(driverPid: number): number | undefined {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === driverPid && readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0")[0] === appBinary) {
        return Number(entry);
      }
    } catch {
      /* gone meanwhile */
    }
  }
  return undefined;
}

async function floorOnce(desktop: Desktop): Promise<number> {
  const proc = desktop.spawn(floorBinary, []);
  await proc.waitForOutput("quillmar: first-paint", 60_000);
  const ms = uptimeMs() - startedMs(proc.child.pid!);
  await proc.stop();
  return ms;
}

async function appOnce(desktop: Desktop): Promise<number> {
  const session = await AppSession.start(desktop, { env: { QUILLMAR_TEST_DRAW_AS_USERS: "1" } });
  try {
    const pid = appProcess(session.driver.child.pid!);
    if (pid === undefined) throw new Error("the driver started no application");
    const started = startedMs(pid);
    for (let i = 0; i < 600; i++) {
      // How long ago the root's first frame was, read in the page's own clock.
      const age = await session.execute<number | null>(
        'const m = performance.getEntriesByName("root-first-paint")[0]; return m ? performance.now() - m.startTime : null;',
      );
      if (typeof age === "number") return uptimeMs() - age - started;
      await sleep(50);
    }
    throw new Error("the root view never painted");
  } finally {
    await session.close();
  }
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function firstPaint(): Promise<boolean> {
  const desktop = await Desktop.start();
  try {
    // One warm-up of each so that neither pays for cold caches.
    await floorOnce(desktop);
    await appOnce(desktop);
    const floor: number[] = [];
    const app: number[] = [];
    for (let i = 0; i < runs; i++) {
      floor.push(await floorOnce(desktop));
      app.push(await appOnce(desktop));
    }
    const fMs = median(floor);
    const aMs = median(app);
    const ratio = aMs / fMs;
    const list = (xs: number[]) => xs.map((x) => x.toFixed(0)).join(", ");
    console.log(`runs: ${runs} each, medians`);
    console.log(`root view's first paint: ${aMs.toFixed(0)} ms (${list(app)})`);
    console.log(`floor's first paint: ${fMs.toFixed(0)} ms (${list(floor)})`);
    console.log(`page-first-paint-ms ${aMs.toFixed(0)}`);
    console.log(`first-paint ratio to the floor: ${ratio.toFixed(2)} (target at most ${TARGET_RATIO.toFixed(2)})`);
    const ok = ratio <= TARGET_RATIO;
    console.log(ok ? "page: within target" : "page: OUTSIDE target");
    return ok;
  } finally {
    await desktop.close();
  }
}

bundleSize();
firstPaint().then(
  (ok) => (process.exitCode = ok ? 0 : 1),
  (e: unknown) => {
    console.error(e);
    process.exitCode = 1;
  },
);
