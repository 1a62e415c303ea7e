// Start-up profile: where the time from the process start to the first frame goes, for the floor
// program, the application's test build and its release build, in turns in the same private
// desktop. Each run preloads the probe (bench/startup/probe.cpp), which prints the native steps,
// the asset scheme's requests and answers, and the page's own record of its milestones, all on the
// wall clock; this script prints, per program, the median moment of each step after the process
// start and the median length of each phase.
//   BENCH_RUNS         runs of each program (default 9)
//   QUILLMAR_RELEASE_DIR  the release build (default build/release); skipped when missing
//   PROFILE_ALSO       more programs in the same turns, "name=binary" separated by ";" (an earlier
//                      build, to compare before and after in one run)
import { existsSync } from "node:fs";
import { join } from "node:path";

import { Desktop, buildDir, repoRoot, sleep } from "../../tests/support/webdriver/harness";

const runs = Number(process.env.BENCH_RUNS ?? 9);
const releaseDir = process.env.QUILLMAR_RELEASE_DIR ?? join(repoRoot, "build/release");
const probe = join(buildDir, "bench/startup/libstartup-probe.so");

const programs: { name: string; binary: string }[] = [
  { name: "floor", binary: join(buildDir, "bench/startup/startup-floor") },
  { name: "test build", binary: join(buildDir, "src/lib/quillmar-desktop") },
];
if (existsSync(join(releaseDir, "src/lib/quillmar-desktop"))) {
  programs.push({ name: "release build", binary: join(releaseDir, "src/lib/quillmar-desktop") });
}

for (const entry of (process.env.PROFILE_ALSO ?? "").split(";").filter(Boolean)) {
  const at = entry.indexOf("=");
  programs.push({ name: entry.slice(0, at), binary: entry.slice(at + 1) });
}

interface Line {
  at: number;
  pid: number;
  step: string;
  detail: string;
}

interface PageEntry {
  name: string;
  entryType: string;
  startTime: number;
  fetchStart?: number;
  responseStart?: number;
  responseEnd?: number;
  domInteractive?: number;
  domContentLoadedEventStart?: number;
}

interface PageReport {
  timeOrigin: number;
  events: Record<string, number>;
  frames: [number, number, string][];
  navigation: PageEntry[];
  resources: PageEntry[];
  marks: PageEntry[];
  paint: PageEntry[];
}

function parse(output: string): Line[] {
  const lines: Line[] = [];
  for (const text of output.split("\n")) {
    const m = /^probe (\d+\.\d+) (\d+) (\S+) ?(.*)$/.exec(text);
    if (m) lines.push({ at: Number(m[1]), pid: Number(m[2]), step: m[3], detail: m[4] });
  }
  return lines;
}

/** The moments of one run, in ms after the spawn. */
function moments(lines: Line[], spawned: number, mainPid: number): Map<string, number> {
  const out = new Map<string, number>();
  const set = (key: string, at: number | undefined) => {
    if (at !== undefined && Number.isFinite(at) && !out.has(key)) out.set(key, at - spawned);
  };
  const own = lines.filter((l) => l.pid === mainPid);
  const first = (step: string, detail?: (d: string) => boolean) =>
    own.find((l) => l.step === step && (!detail || detail(l.detail)))?.at;
  set("process loaded (probe constructor)", first("process"));
  set("toolkit init starts", first("gtk-init"));
  set("toolkit init done", first("gtk-init-done"));
  set("event loop runs", first("loop"));
  set("web view set up (content manager)", first("content-manager"));
  set("page load asked", first("load-uri"));
  set("window shown", first("show-all-done"));
  set("web process started", lines.find((l) => l.step === "process" && l.detail.startsWith("WebKitWebProces"))?.at);
  set("network process started", lines.find((l) => l.step === "process" && l.detail.startsWith("WebKitNetworkPr"))?.at);
  const assets = own.filter((l) => l.step.startsWith("scheme-") && !l.detail.startsWith("ipc "));
  const kind = (detail: string) => {
    const path = detail.split(" ")[1] ?? "";
    if (path === "/" || path.endsWith(".html")) return "HTML";
    if (path.endsWith(".css")) return "CSS";
    if (/\/index-[^/]*\.js$/.test(path)) return "main script";
    if (path.endsWith(".js")) return "other scripts";
    return "other";
  };
  for (const step of ["scheme-request", "scheme-handled", "scheme-finish"]) {
    for (const l of assets.filter((x) => x.step === step)) {
      const label = { "scheme-request": "asked", "scheme-handled": "handler returned", "scheme-finish": "answered" }[step];
      const k = kind(l.detail);
      // Other scripts: the last one counts.
      if (k === "other scripts") out.set(`${k}: last ${label}`, l.at - spawned);
      else set(`${k}: ${label}`, l.at);
    }
  }
  const firstIpc = own.find((l) => l.step === "scheme-request" && l.detail.startsWith("ipc "));
  set("first command call", firstIpc?.at);
  set("load committed", first("load-changed", (d) => d === "committed"));
  set("view's first draw", first("view-draw"));
  set("loop thread free after the first turn", first("loop-free"));
  // How long the loop thread was held in turns of more than 15 ms before the page's report: a
  // length, not a moment.
  const reportAt = own.find((l) => l.step === "report")?.at ?? Infinity;
  const holds = own.filter((l) => l.step === "loop-busy" && l.at < reportAt).map((l) => Number(l.detail));
  out.set("(length) loop thread held in long turns, total", holds.reduce((a, b) => a + b, 0));
  out.set("(length) loop thread held, longest turn", Math.max(0, ...holds));
  const reportLine = own.find((l) => l.step === "report");
  if (reportLine) {
    const report = JSON.parse(reportLine.detail) as PageReport;
    const page = (t: number | undefined) => (t === undefined || t <= 0 ? undefined : report.timeOrigin + t);
    set("page: document starts", page(report.events.documentStart));
    const nav = report.navigation[0];
    set("page: HTML received", page(nav?.responseEnd));
    set("page: document parsed (interactive)", page(nav?.domInteractive));
    for (const r of report.resources) {
      const k = kind(`x ${new URL(r.name).pathname}`);
      if (k === "other scripts") continue;
      set(`page: ${k} fetch starts`, page(r.fetchStart));
      set(`page: ${k} received`, page(r.responseEnd));
    }
    for (const m of report.marks) set(`page mark: ${m.name}`, page(m.startTime));
    for (const p of report.paint) set(`page paint: ${p.name}`, page(p.startTime));
    const drawn = report.frames.find(([, children]) => children > 0);
    set("page: first animation frame with content", page(drawn?.[0]));
    set("page: DOMContentLoaded", page(report.events.domContentLoaded));
    set("page: load event", page(report.events.load));
    set("first paint as the benchmark reads it (load + frame)", page(report.events.loadFrame));
  }
  return out;
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function once(desktop: Desktop, binary: string): Promise<Map<string, number>> {
  const spawned = performance.timeOrigin + performance.now();
  const proc = desktop.spawn(binary, [], { LD_PRELOAD: probe });
  await proc.waitForOutput(" report ", 60_000);
  await proc.stop();
  await sleep(300);
  return moments(parse(proc.output), spawned, proc.child.pid!);
}

async function main() {
  if (!existsSync(probe)) throw new Error(`missing ${probe}: build ${buildDir} first`);
  const desktop = await Desktop.start();
  const all = new Map<string, Map<string, number>[]>(programs.map((p) => [p.name, []]));
  try {
    for (const p of programs) await once(desktop, p.binary); // warm-up
    for (let r = 0; r < runs; r++) {
      for (const p of programs) all.get(p.name)!.push(await once(desktop, p.binary));
    }
  } finally {
    await desktop.close();
  }
  const keys: string[] = [];
  for (const list of all.values()) for (const m of list) for (const k of m.keys()) if (!keys.includes(k)) keys.push(k);
  const medianOf = (name: string, key: string) => {
    const xs = all.get(name)!.map((m) => m.get(key)).filter((x): x is number => x !== undefined);
    return xs.length ? median(xs) : undefined;
  };
  // Steps in the order the application reaches them.
  const order = programs.find((p) => p.name === "release build")?.name ?? programs[programs.length - 1].name;
  keys.sort((a, b) => (medianOf(order, a) ?? medianOf("floor", a) ?? 1e9) - (medianOf(order, b) ?? medianOf("floor", b) ?? 1e9));
  const width = Math.max(...keys.map((k) => k.length));
  console.log(`runs: ${runs} of each, in turns; medians in ms after the process was spawned`);
  const cell = Math.max(14, ...programs.map((p) => p.name.length + 2));
  console.log(`${"step".padEnd(width)} ${programs.map((p) => p.name.padStart(cell)).join("")}`);
  for (const k of keys) {
    const cells = programs.map((p) => {
      const v = medianOf(p.name, k);
      return (v === undefined ? "—" : v.toFixed(1)).padStart(cell);
    });
    console.log(`${k.padEnd(width)} ${cells.join("")}`);
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
