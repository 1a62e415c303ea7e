// Measures the page's production bundle (brotli-compressed as the executable
// embeds it) and, when the application is built, the time from the process
// start to the root view's first frame.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { constants, brotliCompressSync } from "node:zlib";

const repo = resolve(dirname(process.argv[1] ?? "."), "../..");
const dist = join(repo, "ui", "dist");
const app = process.env.QUILLMAR_APP ?? join(repo, "build", "release", "src", "lib", "quillmar-desktop");
const runs = Number(process.env.PAGE_BENCH_RUNS ?? 5);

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
  for (const file of files(dist).sort()) {
    const bytes = readFileSync(file);
    const compressed = brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    }).length;
    plain += bytes.length;
    packed += compressed;
    rows.push(`  ${relative(dist, file).padEnd(40)} ${String(compressed).padStart(9)} ${String(bytes.length).padStart(10)}`);
  }
  console.log(`page bundle: ${packed} bytes compressed, ${plain} plain`);
  console.log(rows.join("\n"));
  console.log(`page-bundle-brotli-bytes ${packed}`);
}

function clockTicks(): number {
  const out = spawnSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).stdout.trim();
  return Number(out) || 100;
}

/** Start time of a process as epoch milliseconds, from the kernel's process table. */
function processStartEpochMs(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const startTicks = Number(fields[19]);
  const btime = Number(/btime (\d+)/.exec(readFileSync("/proc/stat", "utf8"))?.[1]);
  return btime * 1000 + (startTicks * 1000) / clockTicks();
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function oneStart(port: number): Promise<number | null> {
  const base = `http://127.0.0.1:${port}`;
  const call = async (method: string, path: string, body?: unknown) => {
    const response = await fetch(base + path, { method, headers: { "Content-Type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
    return ((await response.json()) as { value: Record<string, unknown> }).value;
  };
  const created = await call("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } } },
  });
  const session = String(created.sessionId);
  try {
    const pid = Number(spawnSync("pgrep", ["-n", "-f", app], { encoding: "utf8" }).stdout.trim());
    const started = processStartEpochMs(pid);
    for (let i = 0; i < 100; i++) {
      const painted = (await call("POST", `/session/${session}/execute/sync`, {
        script:
          'const m = performance.getEntriesByName("root-first-paint")[0]; return m ? performance.timeOrigin + m.startTime : null;',
        args: [],
      })) as unknown as number | null;
      if (typeof painted === "number") return painted - started;
      await sleep(100);
    }
    return null;
  } finally {
    await call("DELETE", `/session/${session}`).catch(() => undefined);
  }
}

async function firstPaint(): Promise<void> {
  if (!existsSync(app)) {
    console.log(`first paint: skipped, no application at ${app}`);
    return;
  }
  const display = `:${150 + (process.pid % 50)}`;
  const port = 4500 + (process.pid % 400);
  const children: ChildProcess[] = [];
  children.push(spawn("Xvfb", [display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: "ignore" }));
  await sleep(500);
  children.push(
    spawn("dbus-run-session", ["--", "WebKitWebDriver", `--port=${port}`], {
      env: { ...process.env, DISPLAY: display },
      stdio: "ignore",
    }),
  );
  try {
    for (let i = 0; i < 50; i++) {
      if (await fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false)) break;
      await sleep(100);
    }
    const times: number[] = [];
    for (let i = 0; i < runs; i++) {
      const ms = await oneStart(port);
      if (ms !== null) times.push(ms);
    }
    if (times.length === 0) {
      console.log("first paint: the root view never painted");
      process.exitCode = 1;
      return;
    }
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)]!;
    console.log(`first paint of the root view: median ${median.toFixed(0)} ms over ${times.length} starts (${times.map((t) => t.toFixed(0)).join(", ")})`);
    console.log(`page-first-paint-ms ${median.toFixed(0)}`);
    const floor = Number(process.env.STARTUP_FLOOR_MS ?? NaN);
    if (Number.isFinite(floor) && floor > 0) {
      const ratio = median / floor;
      console.log(`ratio to the start-up floor (${floor} ms): ${ratio.toFixed(2)} (target at most 1.30)`);
      if (ratio > 1.3) process.exitCode = 1;
    } else {
      console.log("ratio to the start-up floor: no floor given (set STARTUP_FLOOR_MS)");
    }
  } finally {
    for (const child of children.reverse()) child.kill("SIGTERM");
  }
}

bundleSize();
void firstPaint();
